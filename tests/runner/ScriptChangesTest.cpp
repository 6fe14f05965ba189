#include "runner/ScriptChanges.h"

#include "runner/ScriptSplitter.h"
#include "runner/SqlCode.h"

#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace Tarnwell::Fanwick;
using namespace Qt::StringLiterals;

namespace {

struct ChangingWord {
    const char16_t *word;
    const char16_t *label;
};

const ChangingWord ChangingWords[] = {
    {u"INSERT", u"INSERT"},     {u"UPDATE", u"UPDATE"},     {u"DELETE", u"DELETE"},
    {u"MERGE", u"MERGE"},       {u"TRUNCATE", u"TRUNCATE"}, {u"DROP", u"DROP"},
    {u"ALTER", u"ALTER"},       {u"CREATE", u"CREATE"},     {u"EXEC", u"EXEC"},
    {u"EXECUTE", u"EXEC"},      {u"GRANT", u"GRANT"},       {u"REVOKE", u"REVOKE"},
    {u"DENY", u"DENY"},         {u"BULK", u"BULK INSERT"},  {u"RESTORE", u"RESTORE"},
    {u"BACKUP", u"BACKUP"},     {u"DBCC", u"DBCC"},         {u"KILL", u"KILL"},
    {u"SHUTDOWN", u"SHUTDOWN"}, {u"RECONFIGURE", u"RECONFIGURE"},
};

const char16_t *const HarmlessWords[] = {
    u"SELECT", u"WITH", u"DECLARE", u"SET", u"PRINT", u"IF", u"ELSE", u"WHILE", u"BEGIN",
    u"END", u"USE", u"RAISERROR", u"THROW", u"RETURN", u"COMMIT", u"ROLLBACK", u"SAVE",
    u"WAITFOR", u"BREAK", u"CONTINUE", u"GOTO", u"OPEN", u"FETCH", u"CLOSE", u"DEALLOCATE",
    u"READTEXT", u"CHECKPOINT",
};

QString mixedCase(const QString &word)
{
    QString mixed = word;
    for (qsizetype k = 0; k < mixed.size(); k += 2)
        mixed[k] = mixed[k].toLower();
    return mixed;
}

QString labelOf(QStringView word)
{
    for (const ChangingWord &entry : ChangingWords) {
        if (word.compare(QStringView(entry.word), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(entry.label);
    }
    return {};
}

bool isHarmless(QStringView word)
{
    return std::any_of(std::begin(HarmlessWords), std::end(HarmlessWords), [&](const char16_t *harmless) {
        return word.compare(QStringView(harmless), Qt::CaseInsensitive) == 0;
    });
}

// The rules as stated, over whole word lists, to check the streaming form.
QStringList referenceFind(const QString &script)
{
    QStringList labels;
    const auto add = [&](const QString &label) {
        if (!labels.contains(label))
            labels.append(label);
    };
    for (const ScriptBatch &batch : ScriptSplitter::Split(script)) {
        const QString masked = SqlCode::Mask(batch.Text());
        const QList<QStringView> words = ScriptChanges::Words(masked);
        if (words.isEmpty())
            continue;
        if (QChar::isLetter(words[0].toUcs4().constFirst()) && !isHarmless(words[0]) && labelOf(words[0]).isEmpty())
            add(u"EXEC"_s);
        for (qsizetype k = 0; k < words.size(); ++k) {
            const QString label = labelOf(words[k]);
            if (!label.isEmpty())
                add(label);
            else if (words[k].compare(u"INTO"_s, Qt::CaseInsensitive) == 0 && !ScriptChanges::IntoBelongsTo(words, k))
                add(u"SELECT INTO"_s);
        }
    }
    return labels;
}

}

class ScriptChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void finds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("plain query") << u"SELECT a, b FROM t WHERE c = 1"_s << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("only a byte-order mark") << u"\uFEFF"_s << QStringList{};
        QTest::newRow("INSERT INTO") << u"INSERT INTO t VALUES (1)"_s << QStringList{u"INSERT"_s};
        QTest::newRow("lower case") << u"insert into t values (1)"_s << QStringList{u"INSERT"_s};
        QTest::newRow("SELECT INTO") << u"SELECT a INTO #t FROM b"_s << QStringList{u"SELECT INTO"_s};
        QTest::newRow("MERGE INTO") << u"MERGE INTO t AS x USING s ON 1 = 0;"_s << QStringList{u"MERGE"_s};
        QTest::newRow("OUTPUT INTO after DELETE")
            << u"DELETE FROM t OUTPUT deleted.id INTO @ids WHERE id = 1"_s << QStringList{u"DELETE"_s};
        QTest::newRow("OUTPUT INTO after INSERT")
            << u"INSERT t (a) OUTPUT inserted.id INTO @ids VALUES (1)"_s << QStringList{u"INSERT"_s};
        QTest::newRow("INTO as the first word")
            << u"INTO t"_s << QStringList{u"EXEC"_s, u"SELECT INTO"_s};
        QTest::newRow("INTO in the next batch after OUTPUT")
            << u"DELETE t OUTPUT deleted.a INTO @x\nGO\nSELECT a INTO #t FROM b"_s
            << QStringList{u"DELETE"_s, u"SELECT INTO"_s};
        QTest::newRow("procedure name alone") << u"CleanUp"_s << QStringList{u"EXEC"_s};
        QTest::newRow("procedure with schema and arguments")
            << u"dbo.CleanUp 1, 'x'"_s << QStringList{u"EXEC"_s};
        QTest::newRow("procedure after a comment line")
            << u"-- tidy\ndbo.CleanUp"_s << QStringList{u"EXEC"_s};
        QTest::newRow("procedure with a non-Latin name") << u"Ünterprozedur"_s << QStringList{u"EXEC"_s};
        QTest::newRow("procedure name outside the basic plane")
            << QString(QChar(0xD835)) + QChar(0xDC9C) + u"proc"_s << QStringList{u"EXEC"_s};
        QTest::newRow("bracketed procedure name is not seen") << u"[dbo].[CleanUp]"_s << QStringList{};
        QTest::newRow("EXECUTE") << u"EXECUTE dbo.p 1"_s << QStringList{u"EXEC"_s};
        QTest::newRow("EXEC") << u"EXEC dbo.p"_s << QStringList{u"EXEC"_s};
        QTest::newRow("BULK INSERT")
            << u"BULK INSERT t FROM 'f.csv'"_s << QStringList{u"BULK INSERT"_s, u"INSERT"_s};
        QTest::newRow("DROP in a comment") << u"-- DROP TABLE t\nSELECT 1 /* DROP */"_s << QStringList{};
        QTest::newRow("DROP in a string") << u"SELECT 'DROP TABLE t'"_s << QStringList{};
        QTest::newRow("DROP in an unclosed comment") << u"SELECT 1 /* DROP"_s << QStringList{};
        QTest::newRow("DROP in an unclosed string") << u"SELECT 'DROP"_s << QStringList{};
        QTest::newRow("bracketed name insert") << u"DROP TABLE [insert]"_s << QStringList{u"DROP"_s};
        QTest::newRow("cursor fetch INTO variables")
            << u"FETCH NEXT FROM c INTO @a, @b"_s << QStringList{u"SELECT INTO"_s};
        QTest::newRow("each label once, first-seen order")
            << u"UPDATE t SET a = 1\nGO\nDROP TABLE t\nGO\nUPDATE t SET a = 2"_s
            << QStringList{u"UPDATE"_s, u"DROP"_s};
        QTest::newRow("order within a batch")
            << u"SELECT 1 INTO x; INSERT INTO y SELECT 2; DELETE y"_s
            << QStringList{u"SELECT INTO"_s, u"INSERT"_s, u"DELETE"_s};
        QTest::newRow("column named like a changing word")
            << u"SELECT [update], delete_flag, t.Update FROM t"_s << QStringList{u"UPDATE"_s};
        QTest::newRow("digits run into letters") << u"SELECT 1DROP"_s << QStringList{u"DROP"_s};
        QTest::newRow("dollar inside a word") << u"SELECT x$drop"_s << QStringList{};
        QTest::newRow("at sign starts no procedure") << u"@x = 1"_s << QStringList{};
        QTest::newRow("number sign starts no procedure") << u"#t"_s << QStringList{};
        QTest::newRow("underscore starts no procedure") << u"_proc 1"_s << QStringList{};
        QTest::newRow("digits before the first word") << u"1 x"_s << QStringList{u"EXEC"_s};
        QTest::newRow("harmless first word") << u"SET NOCOUNT ON"_s << QStringList{};
        QTest::newRow("lower-case harmless first word") << u"set nocount on"_s << QStringList{};
        QTest::newRow("changing first word") << u"TRUNCATE TABLE t"_s << QStringList{u"TRUNCATE"_s};
        QTest::newRow("GO count does not matter")
            << u"DBCC CHECKDB\nGO 3\nKILL 52"_s << QStringList{u"DBCC"_s, u"KILL"_s};
        QTest::newRow("procedure call after a GO")
            << u"SELECT 1\nGO\nRefresh"_s << QStringList{u"EXEC"_s};
    }

    void finds()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QCOMPARE(ScriptChanges::Find(script), expected);
        QCOMPARE(referenceFind(script), expected);
    }

    void everyChangingWord_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("label");
        for (const ChangingWord &entry : ChangingWords) {
            const QString word = QString::fromUtf16(entry.word);
            QTest::newRow(qPrintable(word)) << word << QString::fromUtf16(entry.label);
            QTest::newRow(qPrintable(mixedCase(word))) << mixedCase(word) << QString::fromUtf16(entry.label);
        }
    }

    void everyChangingWord()
    {
        QFETCH(QString, word);
        QFETCH(QString, label);
        QCOMPARE(ScriptChanges::Find(u"SET @a = 1 "_s + word), QStringList{label});
        QCOMPARE(ScriptChanges::Find(word + u" x"_s), QStringList{label});
        QCOMPARE(ScriptChanges::Find(u"SELECT x."_s + word + u" FROM t"_s), QStringList{label});
        QCOMPARE(ScriptChanges::Find(u"SELECT '"_s + word + u"'"_s), QStringList{});
    }

    void everyHarmlessWord_data()
    {
        QTest::addColumn<QString>("word");
        for (const char16_t *harmless : HarmlessWords) {
            const QString word = QString::fromUtf16(harmless);
            QTest::newRow(qPrintable(word)) << word;
            QTest::newRow(qPrintable(mixedCase(word))) << mixedCase(word);
        }
    }

    void everyHarmlessWord()
    {
        QFETCH(QString, word);
        QCOMPARE(ScriptChanges::Find(word + u" x"_s), QStringList{});
        // Later in a batch it is just a word.
        QCOMPARE(ScriptChanges::Find(u"SET @a = 1 "_s + word), QStringList{});
    }

    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("plain") << u"SELECT a,b FROM t"_s << QStringList{u"SELECT"_s, u"a"_s, u"b"_s, u"FROM"_s, u"t"_s};
        QTest::newRow("word characters") << u"@v #t _x a$1 $b"_s << QStringList{u"@v"_s, u"#t"_s, u"_x"_s, u"a$1"_s, u"b"_s};
        QTest::newRow("digits then letters") << u"12abc 3"_s << QStringList{u"abc"_s};
        QTest::newRow("Unicode letters and numbers")
            << u"größe² ½x"_s << QStringList{u"größe²"_s, u"x"_s};
        QTest::newRow("surrogate pair letter") << QString(QChar(0xD835)) + QChar(0xDC9C) + u"a"_s
                                               << QStringList{QString(QChar(0xD835)) + QChar(0xDC9C) + u"a"_s};
        QTest::newRow("lone surrogate splits words")
            << u"ab"_s + QChar(0xD800) + u"cd"_s << QStringList{u"ab"_s, u"cd"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList found;
        for (QStringView word : ScriptChanges::Words(text))
            found.append(word.toString());
        QCOMPARE(found, expected);
    }

    void intoBelongsTo_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("expected");

        QTest::newRow("first word") << u"INTO t"_s << 0 << false;
        QTest::newRow("after INSERT") << u"INSERT INTO t"_s << 1 << true;
        QTest::newRow("after merge") << u"merge into t"_s << 1 << true;
        QTest::newRow("after OUTPUT earlier") << u"DELETE t OUTPUT d INTO x"_s << 4 << true;
        QTest::newRow("OUTPUT only later") << u"SELECT a INTO x OUTPUT"_s << 2 << false;
        QTest::newRow("after SELECT") << u"SELECT a INTO x"_s << 2 << false;
    }

    void intoBelongsTo()
    {
        QFETCH(QString, words);
        QFETCH(int, index);
        QFETCH(bool, expected);
        QCOMPARE(ScriptChanges::IntoBelongsTo(ScriptChanges::Words(words), index), expected);
    }

    // Random scripts of the words and constructs that matter: the streaming rules give
    // what the rules over whole word lists give.
    void agreesWithWholeWordRules()
    {
        const QList<QString> pieces = {u"INSERT"_s, u"into"_s, u"MERGE"_s, u"OUTPUT"_s, u"SELECT"_s, u"Proc"_s,
                                       u"@v"_s, u"DROP"_s, u"execute"_s, u"bulk"_s, u"SET"_s, u"x"_s, u"1"_s,
                                       u"\nGO\n"_s, u"\nGO 2\n"_s, u"'"_s, u"["_s, u"]"_s, u"/*"_s, u"*/"_s,
                                       u"--"_s, u"\n"_s, u"."_s, u"Ä"_s};
        QRandomGenerator random(11);
        for (int round = 0; round < 3000; ++round) {
            QString script;
            const int count = random.bounded(25);
            for (int k = 0; k < count; ++k) {
                script.append(pieces[random.bounded(int(pieces.size()))]);
                script.append(random.bounded(3) ? u" "_s : QString());
            }
            QCOMPARE(ScriptChanges::Find(script), referenceFind(script));
        }
    }

    void largeScriptsStayLinear_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("many INTO after OUTPUT") << u"OUTPUT INTO "_s;
        QTest::newRow("many batches") << u"p\nGO\n"_s;
        QTest::newRow("one long word") << u"a"_s;
        QTest::newRow("unclosed strings per batch") << u"'\nGO\n"_s;
    }

    void largeScriptsStayLinear()
    {
        QFETCH(QString, unit);
        const QString script = unit.repeated(3'000'000 / unit.size());
        QElapsedTimer timer;
        timer.start();
        const QStringList labels = ScriptChanges::Find(script);
        QVERIFY(labels.size() <= 2);
        QVERIFY2(timer.elapsed() < 20'000, "finding changes took too long");
    }
};

TARNWELL_TEST_MAIN(ScriptChangesTest)
#include "ScriptChangesTest.moc"
