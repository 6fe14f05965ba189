#include "runner/ScriptSplitter.h"
#include "runner/SqlCode.h"

#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Tarnwell::Fanwick;
using namespace Qt::StringLiterals;

namespace Tarnwell::Fanwick {
char *toString(const ScriptBatch &batch)
{
    return QTest::toString(batch.ToString());
}
}

namespace {

using Batches = QList<ScriptBatch>;
using Spans = QList<ScriptSplitter::LineSpan>;

// Splitting as the rules state it, over a whole blanked copy and a list of lines, to
// check the single-pass splitter.
Batches referenceSplit(QString script)
{
    if (script.startsWith(QChar(0xFEFF)))
        script.remove(0, 1);
    const QString masked = SqlCode::Mask(script);
    const Spans lines = ScriptSplitter::Lines(script);
    Batches batches;
    const auto add = [&](qsizetype first, qsizetype last, qint32 repeat) {
        if (last < first)
            return;
        const qsizetype start = lines[first].Start;
        const qsizetype end = lines[last].Start + lines[last].Length;
        if (masked.mid(start, end - start).trimmed().isEmpty())
            return;
        batches.append(ScriptBatch(script.mid(start, end - start), qint32(first + 1), repeat > 0 ? repeat : 1));
    };
    qsizetype first = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const std::optional<qint32> count = ScriptSplitter::GoLine(masked.mid(lines[k].Start, lines[k].Length));
        if (!count)
            continue;
        add(first, k - 1, *count);
        first = k + 1;
    }
    add(first, lines.size() - 1, 1);
    return batches;
}

ScriptBatch batch(const QString &text, qint32 line, qint32 repeat = 1)
{
    return ScriptBatch(text, line, repeat);
}

// A script with its line breaks and other unusual characters written out, for messages.
QString escaped(const QString &script)
{
    QString text;
    for (QChar c : script) {
        if (c == u'\n')
            text += u"\\n"_s;
        else if (c == u'\r')
            text += u"\\r"_s;
        else if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            text += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        else
            text += c;
    }
    return text;
}

QString chars(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text.append(QChar(unit));
    return text;
}

}

class ScriptSplitterTest : public QObject
{
    Q_OBJECT

private slots:
    void splits_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<Batches>("expected");

        QTest::newRow("two statements, CRLF, final line end")
            << u"SELECT 1\r\nGO\r\nSELECT 2\r\n"_s
            << Batches{batch(u"SELECT 1"_s, 1), batch(u"SELECT 2\r\n"_s, 3)};
        QTest::newRow("no GO") << u"SELECT 1\nSELECT 2"_s << Batches{batch(u"SELECT 1\nSELECT 2"_s, 1)};

        // Lines that are GO lines.
        QTest::newRow("lower case") << u"a\ngo\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("mixed case") << u"a\ngO\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("blanks around") << u"a\n  Go  \nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("tabs around") << u"a\n\tGO\t\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("Unicode blanks around")
            << u"a\n\u00A0GO\u3000\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("count") << u"a\nGO 5\nb"_s << Batches{batch(u"a"_s, 1, 5), batch(u"b"_s, 3)};
        QTest::newRow("count after tabs") << u"a\nGO\t\t3\nb"_s << Batches{batch(u"a"_s, 1, 3), batch(u"b"_s, 3)};
        QTest::newRow("count then blanks") << u"a\nGO 3  \r\nb"_s << Batches{batch(u"a"_s, 1, 3), batch(u"b"_s, 3)};
        QTest::newRow("line comment after") << u"a\nGO -- next\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("line comment after count")
            << u"a\nGO 2 -- twice\nb"_s << Batches{batch(u"a"_s, 1, 2), batch(u"b"_s, 3)};
        QTest::newRow("block comment after") << u"a\nGO /* c */\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("block comment before count")
            << u"a\nGO /* c */ 4\nb"_s << Batches{batch(u"a"_s, 1, 4), batch(u"b"_s, 3)};
        QTest::newRow("block comment right after GO")
            << u"a\nGO/**/4\nb"_s << Batches{batch(u"a"_s, 1, 4), batch(u"b"_s, 3)};
        QTest::newRow("carriage return before the line feed")
            << u"a\r\nGO\r\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};
        QTest::newRow("stray carriage return is white space")
            << u"a\nGO\r\r\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 3)};

        // Lines that are not GO lines.
        QTest::newRow("digits straight after GO") << u"a\nGO5\nb"_s << Batches{batch(u"a\nGO5\nb"_s, 1)};
        QTest::newRow("semicolon") << u"a\nGO;\nb"_s << Batches{batch(u"a\nGO;\nb"_s, 1)};
        QTest::newRow("minus and digits") << u"a\nGO -5\nb"_s << Batches{batch(u"a\nGO -5\nb"_s, 1)};
        QTest::newRow("count with a letter") << u"a\nGO 5x\nb"_s << Batches{batch(u"a\nGO 5x\nb"_s, 1)};
        QTest::newRow("GO after other code") << u"a\nSELECT 1 GO\nb"_s << Batches{batch(u"a\nSELECT 1 GO\nb"_s, 1)};
        QTest::newRow("word starting with GO") << u"a\nGOTO x\nb"_s << Batches{batch(u"a\nGOTO x\nb"_s, 1)};
        QTest::newRow("two counts") << u"a\nGO 1 2\nb"_s << Batches{batch(u"a\nGO 1 2\nb"_s, 1)};

        // Counts.
        QTest::newRow("count 0") << u"a\nGO 0"_s << Batches{batch(u"a"_s, 1, 1)};
        QTest::newRow("leading zeros") << u"a\nGO 007"_s << Batches{batch(u"a"_s, 1, 7)};
        QTest::newRow("largest count") << u"a\nGO 2147483647"_s << Batches{batch(u"a"_s, 1, 2147483647)};
        QTest::newRow("count over the largest") << u"a\nGO 2147483648"_s << Batches{batch(u"a"_s, 1, 1)};
        QTest::newRow("very long count") << u"a\nGO 99999999999999999999999"_s << Batches{batch(u"a"_s, 1, 1)};
        QTest::newRow("long count of zeros") << u"a\nGO 0000000000000000000009"_s << Batches{batch(u"a"_s, 1, 9)};
        QTest::newRow("other decimal digits")
            << u"a\nGO \u0663\nb"_s << Batches{batch(u"a"_s, 1, 1), batch(u"b"_s, 3)};
        QTest::newRow("full-width digits")
            << u"a\nGO \uFF13\uFF13\nb"_s << Batches{batch(u"a"_s, 1, 1), batch(u"b"_s, 3)};
        QTest::newRow("mixed digits") << u"a\nGO 1\u0663\nb"_s << Batches{batch(u"a"_s, 1, 1), batch(u"b"_s, 3)};
        QTest::newRow("digits outside the basic plane")
            << u"a\nGO "_s + chars({0xD835, 0xDFCF}) + u"\nb"_s << Batches{batch(u"a"_s, 1, 1), batch(u"b"_s, 3)};
        QTest::newRow("count on the GO that ends the second batch")
            << u"a\nGO 3\nb\nGO 2"_s << Batches{batch(u"a"_s, 1, 3), batch(u"b"_s, 3, 2)};

        // GO inside comments, strings and names.
        QTest::newRow("GO inside a block comment")
            << u"a\n/*\nGO\n*/\nb"_s << Batches{batch(u"a\n/*\nGO\n*/\nb"_s, 1)};
        QTest::newRow("GO inside a string") << u"a\n'x\nGO\n'\nb"_s << Batches{batch(u"a\n'x\nGO\n'\nb"_s, 1)};
        QTest::newRow("GO inside a quoted name")
            << u"a\n\"x\nGO\n\"\nb"_s << Batches{batch(u"a\n\"x\nGO\n\"\nb"_s, 1)};
        QTest::newRow("GO inside a bracketed name")
            << u"a\n[x\nGO\n]\nb"_s << Batches{batch(u"a\n[x\nGO\n]\nb"_s, 1)};
        QTest::newRow("GO inside nested comments")
            << u"a\n/* /*\nGO\n*/\nGO\n*/\nb"_s << Batches{batch(u"a\n/* /*\nGO\n*/\nGO\n*/\nb"_s, 1)};
        QTest::newRow("GO inside an unclosed string") << u"a\n'b\nGO"_s << Batches{batch(u"a\n'b\nGO"_s, 1)};
        QTest::newRow("comment ending on the GO line")
            << u"a\n/* x\n*/ GO\nb"_s << Batches{batch(u"a\n/* x"_s, 1), batch(u"b"_s, 4)};

        // Nothing to run.
        QTest::newRow("empty") << QString() << Batches{};
        QTest::newRow("blank") << u"  \n\t\r\n  "_s << Batches{};
        QTest::newRow("only comments") << u"-- x\n/* y */\n"_s << Batches{};
        QTest::newRow("only quoted text") << u"'abc'\nGO\n[x]"_s << Batches{};
        QTest::newRow("only GO lines") << u"GO\nGO 3\ngo"_s << Batches{};
        QTest::newRow("comments between GO lines drop their count")
            << u"a\nGO\n-- c\n/* d */\nGO 5\nb"_s << Batches{batch(u"a"_s, 1), batch(u"b"_s, 6)};
        QTest::newRow("GO on the first line") << u"GO\na"_s << Batches{batch(u"a"_s, 2)};
        QTest::newRow("GO on the last line") << u"a\nGO 3"_s << Batches{batch(u"a"_s, 1, 3)};
        QTest::newRow("GO on the last line with line end") << u"a\r\nGO\r\n"_s << Batches{batch(u"a"_s, 1)};

        // Lines.
        QTest::newRow("carriage returns only make one line")
            << u"SELECT 1\rGO\rSELECT 2"_s << Batches{batch(u"SELECT 1\rGO\rSELECT 2"_s, 1)};
        QTest::newRow("leading empty lines and a blank first line after GO")
            << u"\n\nSELECT 1\nGO\n\nSELECT 2"_s << Batches{batch(u"\n\nSELECT 1"_s, 1), batch(u"\nSELECT 2"_s, 5)};
        QTest::newRow("comment lines stay in the batch")
            << u"-- head\nSELECT 1 /* x */\n"_s << Batches{batch(u"-- head\nSELECT 1 /* x */\n"_s, 1)};
        QTest::newRow("trailing carriage return without a line feed")
            << u"a\r"_s << Batches{batch(u"a\r"_s, 1)};

        // Odd input.
        QTest::newRow("byte-order mark before GO")
            << u"\uFEFFGO\nSELECT 1"_s << Batches{batch(u"SELECT 1"_s, 2)};
        QTest::newRow("byte-order mark before code")
            << u"\uFEFFSELECT 1"_s << Batches{batch(u"SELECT 1"_s, 1)};
        QTest::newRow("only a byte-order mark") << u"\uFEFF"_s << Batches{};
        QTest::newRow("byte-order mark and blank lines") << u"\uFEFF\r\n \r\n"_s << Batches{};
        QTest::newRow("lone surrogates")
            << chars({0xD800}) + u"\nGO\n"_s + chars({0xDC00})
            << Batches{batch(chars({0xD800}), 1), batch(chars({0xDC00}), 3)};
    }

    void splits()
    {
        QFETCH(QString, script);
        QFETCH(Batches, expected);
        QCOMPARE(ScriptSplitter::Split(script), expected);
        QCOMPARE(referenceSplit(script), expected);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Spans>("expected");

        QTest::newRow("empty") << QString() << Spans{{0, 0}};
        QTest::newRow("one line") << u"ab"_s << Spans{{0, 2}};
        QTest::newRow("final line feed") << u"ab\n"_s << Spans{{0, 2}, {3, 0}};
        QTest::newRow("carriage return and line feed") << u"a\r\nb"_s << Spans{{0, 1}, {3, 1}};
        QTest::newRow("empty line with carriage return") << u"\r\n"_s << Spans{{0, 0}, {2, 0}};
        QTest::newRow("carriage return inside a line") << u"a\rb"_s << Spans{{0, 3}};
        QTest::newRow("two carriage returns") << u"a\r\r\n"_s << Spans{{0, 2}, {4, 0}};
        QTest::newRow("line feeds only") << u"\n\n"_s << Spans{{0, 0}, {1, 0}, {2, 0}};
    }

    void lines()
    {
        QFETCH(QString, text);
        QFETCH(Spans, expected);
        QCOMPARE(ScriptSplitter::Lines(text), expected);
    }

    void goLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("expected"); // -1: not a GO line

        QTest::newRow("GO") << u"GO"_s << 1;
        QTest::newRow("go") << u"go"_s << 1;
        QTest::newRow("blank around") << u" \tGO \t"_s << 1;
        QTest::newRow("count") << u"GO 12"_s << 12;
        QTest::newRow("count 0") << u"GO 0"_s << 0;
        QTest::newRow("largest") << u"GO 2147483647"_s << 2147483647;
        QTest::newRow("overflow") << u"GO 2147483648"_s << 1;
        QTest::newRow("other digits") << u"GO \u0661\u0662"_s << 1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("G only") << u"G"_s << -1;
        QTest::newRow("GOTO") << u"GOTO"_s << -1;
        QTest::newRow("digits straight after") << u"GO1"_s << -1;
        QTest::newRow("sign") << u"GO +1"_s << -1;
        QTest::newRow("letter after count") << u"GO 1a"_s << -1;
        QTest::newRow("lone surrogate after") << u"GO "_s + chars({0xD800}) << -1;
        QTest::newRow("byte-order mark before") << u"\uFEFFGO"_s << -1;
    }

    void goLine()
    {
        QFETCH(QString, line);
        QFETCH(int, expected);
        const std::optional<qint32> count = ScriptSplitter::GoLine(line);
        QCOMPARE(count.has_value(), expected >= 0);
        if (count)
            QCOMPARE(*count, expected);
    }

    // The hand-written matcher agrees with the pattern it stands for.
    void goLineAgreesWithThePattern()
    {
        const QRegularExpression pattern(u"^\\s*GO(?:\\s+(?<count>\\d+))?\\s*$"_s,
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::UseUnicodePropertiesOption);
        QVERIFY(pattern.isValid());
        const QList<QString> pieces = {u" "_s, u"\t"_s, u"\u00A0"_s, u"\u2003"_s, u"\u3000"_s, u"\u2028"_s,
                                       u"g"_s, u"G"_s, u"o"_s, u"O"_s, u"GO"_s, u"go"_s, u"0"_s, u"5"_s,
                                       u"9"_s, u"\u0663"_s, u"\uFF13"_s, chars({0xD835, 0xDFCF}), u"x"_s,
                                       u"-"_s, u";"_s, u"2147483648"_s};
        QRandomGenerator random(77);
        for (int round = 0; round < 20000; ++round) {
            QString line;
            if (random.bounded(2))
                line = u"GO"_s;
            const int count = random.bounded(6);
            for (int k = 0; k < count; ++k) {
                const QString piece = pieces[random.bounded(int(pieces.size()))];
                if (random.bounded(2))
                    line.append(piece);
                else
                    line.prepend(piece);
            }
            const QRegularExpressionMatch match = pattern.match(line);
            std::optional<qint32> expected;
            if (match.hasMatch()) {
                bool ok = false;
                const QString digits = match.captured(u"count"_s);
                const bool plainDigits = std::all_of(digits.begin(), digits.end(),
                                                     [](QChar c) { return c >= u'0' && c <= u'9'; });
                const qint32 value = digits.toInt(&ok);
                expected = digits.isEmpty() || !plainDigits || !ok ? 1 : value;
            }
            QVERIFY2(ScriptSplitter::GoLine(line) == expected, qPrintable(line));
        }
    }

    // Whatever the input, batches come in line order, each a stretch of whole lines of
    // the script with code in it.
    void holdsOnRandomScripts()
    {
        const QList<QString> pieces = {u"SELECT 1"_s, u"GO"_s, u"GO 2"_s, u"go 0"_s, u"\n"_s, u"\r\n"_s,
                                       u"\r"_s, u"'"_s, u"\""_s, u"["_s, u"]"_s, u"/*"_s, u"*/"_s, u"--"_s,
                                       u" "_s, u"-"_s, u"/"_s, chars({0xD800}), chars({0xDC00}), u"\uFEFF"_s,
                                       u"\nGO\n"_s, u"\nGO 3\n"_s, u"\n go -- x\r\n"_s, u"\ngo/**/4\n"_s,
                                       u"\u00A0"_s, u"g"_s, u"O"_s, u"7"_s, u"\t"_s};
        QRandomGenerator random(5);
        for (int round = 0; round < 10000; ++round) {
            QString script;
            const int count = random.bounded(40);
            for (int k = 0; k < count; ++k)
                script.append(pieces[random.bounded(int(pieces.size()))]);

            const Batches batches = ScriptSplitter::Split(script);
            QVERIFY2(batches == referenceSplit(script), qPrintable(escaped(script)));
            const QString body = script.startsWith(QChar(0xFEFF)) ? script.mid(1) : script;
            const Spans lines = ScriptSplitter::Lines(body);
            qint32 previousLine = 0;
            for (const ScriptBatch &one : batches) {
                QVERIFY(one.Line() > previousLine);
                QVERIFY(one.Line() <= lines.size());
                QVERIFY(one.Repeat() >= 1);
                QVERIFY(!one.Text().trimmed().isEmpty());
                QCOMPARE(body.mid(lines[one.Line() - 1].Start, one.Text().size()), one.Text());
                previousLine = one.Line();
            }
        }
    }

    void largeScriptsStayLinear_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("GO lines") << u"GO\n"_s;
        QTest::newRow("batches") << u"SELECT 1\nGO 2\n"_s;
        QTest::newRow("blank lines") << u" \n"_s;
        QTest::newRow("carriage returns") << u"GO\r"_s;
        QTest::newRow("unclosed comments") << u"/*\nGO\n"_s;
        QTest::newRow("quotes") << u"'\nGO\n"_s;
    }

    void largeScriptsStayLinear()
    {
        QFETCH(QString, unit);
        const QString script = unit.repeated(3'000'000 / unit.size());
        QElapsedTimer timer;
        timer.start();
        const Batches batches = ScriptSplitter::Split(script);
        QVERIFY(batches.size() <= script.count(u'\n') + 1);
        QVERIFY2(timer.elapsed() < 20'000, "splitting took too long");
    }

    void batchIsAValue()
    {
        const ScriptBatch one(u"SELECT 1"_s, 3, 2);
        QCOMPARE(one, ScriptBatch(u"SELECT 1"_s, 3, 2));
        QVERIFY(one != ScriptBatch(u"select 1"_s, 3, 2));
        QVERIFY(one != ScriptBatch(u"SELECT 1"_s, 4, 2));
        QVERIFY(one != ScriptBatch(u"SELECT 1"_s, 3, 1));
        QCOMPARE(qHash(one, 7), qHash(ScriptBatch(u"SELECT 1"_s, 3, 2), 7));
        QCOMPARE(one.ToString(), u"ScriptBatch { Text = SELECT 1, Line = 3, Repeat = 2 }"_s);
        QCOMPARE(ScriptBatch(u"%2 %1"_s, 1, 1).ToString(), u"ScriptBatch { Text = %2 %1, Line = 1, Repeat = 1 }"_s);
    }
};

TARNWELL_TEST_MAIN(ScriptSplitterTest)
#include "ScriptSplitterTest.moc"
