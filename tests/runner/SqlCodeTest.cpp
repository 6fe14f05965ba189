#include "runner/SqlCode.h"

#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace Tarnwell::Fanwick;
using namespace Qt::StringLiterals;

namespace {

// The blanking rules written out the slow, obvious way, to check the fast scanner; also
// marks which characters belong to a construct.
QString referenceMask(const QString &text, QList<bool> *inConstruct = nullptr)
{
    QString masked = text;
    if (inConstruct)
        inConstruct->fill(false, text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        qsizetype end = i;
        const QChar c = text[i];
        const QChar next = i + 1 < size ? text[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            end = i + 2;
            while (end < size && text[end] != u'\n')
                ++end;
        } else if (c == u'/' && next == u'*') {
            int depth = 0;
            qsizetype j = i;
            end = size;
            while (j + 1 < size) {
                const QString pair = text.mid(j, 2);
                if (pair == u"/*") {
                    ++depth;
                    j += 2;
                } else if (pair == u"*/") {
                    j += 2;
                    if (--depth == 0) {
                        end = j;
                        break;
                    }
                } else {
                    ++j;
                }
            }
        } else if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar closing = c == u'[' ? QChar(u']') : c;
            end = size;
            for (qsizetype j = i + 1; j < size; ++j) {
                if (text[j] != closing)
                    continue;
                if (j + 1 < size && text[j + 1] == closing) {
                    ++j;
                    continue;
                }
                end = j + 1;
                break;
            }
        }
        if (end == i) {
            ++i;
            continue;
        }
        for (qsizetype k = i; k < end; ++k) {
            if (masked[k] != u'\r' && masked[k] != u'\n')
                masked[k] = u' ';
            if (inConstruct)
                (*inConstruct)[k] = true;
        }
        i = end;
    }
    return masked;
}

QString randomText(QRandomGenerator &random, qsizetype length)
{
    static const QString alphabet = u"ab -/*'\"[]\r\n\u00E9"_s;
    QString text;
    for (qsizetype k = 0; k < length; ++k)
        text.append(alphabet[random.bounded(int(alphabet.size()))]);
    return text;
}

}

class SqlCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void masksConstructs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain code") << u"SELECT a - b / c FROM t"_s << u"SELECT a - b / c FROM t"_s;
        QTest::newRow("line comment") << u"SELECT 1 -- x\nGO"_s << u"SELECT 1     \nGO"_s;
        QTest::newRow("line comment keeps carriage return") << u"a--x\r\nb"_s << u"a   \r\nb"_s;
        QTest::newRow("line comment to the end") << u"a--xyz"_s << u"a     "_s;
        QTest::newRow("block comment") << u"a/*x*/b"_s << u"a     b"_s;
        QTest::newRow("block comment over lines") << u"/*a\r\nb*/c"_s << u"   \r\n   c"_s;
        QTest::newRow("nested block comment") << u"/* a /* b */ c */d"_s << u"                 d"_s;
        QTest::newRow("nested comment with GO inside") << u"/* /*\nGO\n*/\nGO\n*/x"_s << u"     \n  \n  \n  \n  x"_s;
        QTest::newRow("unclosed nested comment") << u"/* /* */ x"_s << u"          "_s;
        QTest::newRow("slash star slash") << u"/*/ */x"_s << u"      x"_s;
        QTest::newRow("unclosed slash star slash") << u"/*/"_s << u"   "_s;
        QTest::newRow("closing delimiter alone") << u"a */ b"_s << u"a */ b"_s;
        QTest::newRow("string") << u"x 'a''b' y"_s << u"x        y"_s;
        QTest::newRow("empty string") << u"''x"_s << u"  x"_s;
        QTest::newRow("unclosed string") << u"x 'abc"_s << u"x     "_s;
        QTest::newRow("string of doubled quotes only") << u"''''x"_s << u"    x"_s;
        QTest::newRow("lone quote") << u"'"_s << u" "_s;
        QTest::newRow("quoted name") << u"\"a\"\"b\" c"_s << u"       c"_s;
        QTest::newRow("bracketed name") << u"[a]]b] c"_s << u"       c"_s;
        QTest::newRow("unclosed bracket") << u"x [a b"_s << u"x     "_s;
        QTest::newRow("closing bracket alone") << u"a ] b"_s << u"a ] b"_s;
        QTest::newRow("string over lines") << u"'a\r\nGO\nb'"_s << u"  \r\n  \n  "_s;
        QTest::newRow("hyphens inside a string") << u"'--' x"_s << u"     x"_s;
        QTest::newRow("quote inside a comment") << u"/* ' */x"_s << u"       x"_s;
        QTest::newRow("block opener inside a line comment") << u"-- /*\nx"_s << u"     \nx"_s;
        QTest::newRow("quote inside a bracketed name") << u"[a'b] 'c'"_s << u"         "_s;
        QTest::newRow("hyphen as last character") << u"a-"_s << u"a-"_s;
        QTest::newRow("slash as last character") << u"a/"_s << u"a/"_s;
        QTest::newRow("byte-order mark stays")
            << QString(QChar(0xFEFF)) + u"a'b'"_s << QString(QChar(0xFEFF)) + u"a   "_s;
        QTest::newRow("lone surrogates stay")
            << QString(QChar(0xD800)) + u"'x'"_s + QChar(0xDC00) << QString(QChar(0xD800)) + u"   "_s + QChar(0xDC00);
        QTest::newRow("surrogates inside a string are blanked")
            << u"'"_s + QChar(0xD835) + QChar(0xDC9C) + u"'"_s << u"    "_s;
    }

    void masksConstructs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SqlCode::Mask(text), expected);
        QCOMPARE(referenceMask(text), expected);
    }

    void constructEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<qsizetype>("expected");

        QTest::newRow("plain character") << u"abc"_s << qsizetype(1) << qsizetype(1);
        QTest::newRow("line comment") << u"a--b\nc"_s << qsizetype(1) << qsizetype(4);
        QTest::newRow("single hyphen") << u"a-b"_s << qsizetype(1) << qsizetype(1);
        QTest::newRow("block comment") << u"/**/x"_s << qsizetype(0) << qsizetype(4);
        QTest::newRow("nested block comment") << u"/*/**/*/x"_s << qsizetype(0) << qsizetype(8);
        QTest::newRow("single slash") << u"a/b"_s << qsizetype(1) << qsizetype(1);
        QTest::newRow("string") << u"'a''b'c"_s << qsizetype(0) << qsizetype(6);
        QTest::newRow("bracketed name") << u"[a]]]c"_s << qsizetype(0) << qsizetype(5);
        QTest::newRow("unclosed") << u"\"abc"_s << qsizetype(0) << qsizetype(4);
        QTest::newRow("index at the end") << u"ab"_s << qsizetype(2) << qsizetype(2);
        QTest::newRow("index before the start") << u"ab"_s << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("empty text") << QString() << qsizetype(0) << qsizetype(0);
    }

    void constructEnds()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, index);
        QFETCH(qsizetype, expected);
        QCOMPARE(SqlCode::QuotedEnd(text, index), expected);
    }

    void closedAndCommentEnd()
    {
        QCOMPARE(SqlCode::Closed(u"[x]]y]z"_s, 0, u']'), qsizetype(6));
        QCOMPARE(SqlCode::Closed(u"'x"_s, 0, u'\''), qsizetype(2));
        QCOMPARE(SqlCode::CommentEnd(u"/* /* */ */ x"_s, 0), qsizetype(11));
        QCOMPARE(SqlCode::CommentEnd(u"/* /* */"_s, 0), qsizetype(8));
        QCOMPARE(SqlCode::CommentEnd(u"/*"_s, 0), qsizetype(2));
    }

    void nextOpener_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("opener");
        QTest::addColumn<qsizetype>("lineFeed");

        QTest::newRow("none") << u"SELECT a FROM b WHERE c = 1"_s << qsizetype(0) << qsizetype(27) << qsizetype(27);
        QTest::newRow("in the first eight") << u"ab'cd\nefghijkl"_s << qsizetype(0) << qsizetype(2) << qsizetype(5);
        QTest::newRow("after the first eight") << u"abcdefghij[k\n"_s << qsizetype(0) << qsizetype(10) << qsizetype(12);
        QTest::newRow("in the tail") << u"abcdefghijklmnopq\"r\n"_s << qsizetype(0) << qsizetype(17) << qsizetype(19);
        QTest::newRow("line feed first") << u"abcdefghi\nj-k"_s << qsizetype(0) << qsizetype(11) << qsizetype(9);
        QTest::newRow("from past a hit") << u"a-b\ncdefghijk/l"_s << qsizetype(4) << qsizetype(13) << qsizetype(15);
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0) << qsizetype(0);
    }

    void nextOpener()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, opener);
        QFETCH(qsizetype, lineFeed);
        QCOMPARE(SqlCode::NextOpener(text, from, text.size()), opener);
        QCOMPARE(SqlCode::IndexOf(text, u'\n', from, text.size()), lineFeed);
        // A limit before the hit stops the search there.
        QCOMPARE(SqlCode::NextOpener(text, from, std::min(opener, from + 1)), std::min(opener, from + 1));
    }

    // Random texts over the characters that matter: the fast scanner agrees with the
    // rules written out plainly, and length and line breaks are kept.
    void agreesWithPlainRulesOnRandomText()
    {
        QRandomGenerator random(20240617);
        for (int round = 0; round < 3000; ++round) {
            const QString text = randomText(random, random.bounded(60));
            const QString masked = SqlCode::Mask(text);
            QCOMPARE(masked, referenceMask(text));
            QCOMPARE(masked.size(), text.size());
            for (qsizetype from = 0; from <= text.size(); ++from) {
                qsizetype opener = from;
                while (opener < text.size() && !QStringView(u"-/'\"[").contains(text[opener]))
                    ++opener;
                qsizetype quote = from;
                while (quote < text.size() && text[quote] != u'\'')
                    ++quote;
                QCOMPARE(SqlCode::NextOpener(text, from, text.size()), opener);
                QCOMPARE(SqlCode::IndexOf(text, u'\'', from, text.size()), quote);
            }
            for (qsizetype k = 0; k < text.size(); ++k) {
                const bool lineBreak = text[k] == u'\r' || text[k] == u'\n';
                QCOMPARE(masked[k] == text[k] || masked[k] == u' ', true);
                if (lineBreak)
                    QCOMPARE(masked[k], text[k]);
            }
        }
    }

    // The cursor hands out exactly the characters outside constructs, also when it is
    // driven line by line and constructs run on past a line's end.
    void cursorWalksTheCode()
    {
        QRandomGenerator random(4242);
        for (int round = 0; round < 3000; ++round) {
            const QString text = randomText(random, random.bounded(80));
            QList<bool> inConstruct;
            referenceMask(text, &inConstruct);

            QList<bool> seen(text.size(), false);
            SqlCode::Cursor cursor(text);
            qsizetype to = 0;
            qsizetype previousEnd = 0;
            while (to < text.size()) {
                to = std::min(text.size(), to + 1 + random.bounded(12));
                qsizetype start = -1;
                qsizetype end = -1;
                while (cursor.NextCode(to, start, end)) {
                    QVERIFY(start >= previousEnd);
                    QVERIFY(start < end);
                    QVERIFY(end <= to);
                    for (qsizetype k = start; k < end; ++k)
                        seen[k] = true;
                    previousEnd = end;
                }
            }
            for (qsizetype k = 0; k < text.size(); ++k)
                QVERIFY2(seen[k] != inConstruct[k], qPrintable(text.left(k + 1)));
        }
    }

    void largeUnclosedConstructsStayLinear_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("comment openers") << u"/*"_s;
        QTest::newRow("comment closers") << u"*/"_s;
        QTest::newRow("quotes") << u"'"_s;
        QTest::newRow("doubled quotes") << u"''x"_s;
        QTest::newRow("brackets") << u"["_s;
        QTest::newRow("closing brackets") << u"]"_s;
        QTest::newRow("hyphens") << u"-\n"_s;
        QTest::newRow("line comments") << u"--\n"_s;
    }

    void largeUnclosedConstructsStayLinear()
    {
        QFETCH(QString, unit);
        const QString text = unit.repeated(4'000'000 / unit.size());
        QElapsedTimer timer;
        timer.start();
        const QString masked = SqlCode::Mask(u"x"_s + text);
        QCOMPARE(masked.size(), text.size() + 1);
        QCOMPARE(masked[0], u'x');
        QVERIFY2(timer.elapsed() < 20'000, "blanking took too long");
    }
};

TARNWELL_TEST_MAIN(SqlCodeTest)
#include "SqlCodeTest.moc"
