#include "app/highlighting/SqlTokens.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace Tarnwell::Fanwick::Desktop::Highlighting;

namespace {

QChar letterOf(SqlTokenKind kind)
{
    switch (kind) {
    case SqlTokenKind::Plain:
        return u'P';
    case SqlTokenKind::Keyword:
        return u'K';
    case SqlTokenKind::String:
        return u'S';
    case SqlTokenKind::Comment:
        return u'C';
    case SqlTokenKind::Name:
        return u'N';
    case SqlTokenKind::Number:
        return u'U';
    }
    return u'?';
}

// "K:select" per token, so a table row reads like the script it checks.
QStringList describeTokens(const QString &text)
{
    QStringList described;
    for (const SqlToken &token : SqlTokens::Split(text))
        described << letterOf(token.Kind) + QStringLiteral(":") + text.mid(token.Start, token.Length);
    return described;
}

// One entry per line: its pieces as "K:select", joined by "|".
QStringList describeLines(const QString &text)
{
    QStringList described;
    for (const SqlLine &line : SqlTokens::Lines(text)) {
        QStringList pieces;
        for (qsizetype i = 0; i < line.PieceCount(); ++i)
            pieces << letterOf(line.PieceKind(i)) + QStringLiteral(":") + line.PieceText(i).toString();
        described << pieces.join(u'|');
    }
    return described;
}

const QStringList AllKeywords = QStringLiteral(
    "ADD AFTER ALL ALTER ALWAYS AND AS ASC AUTHORIZATION BEGIN BY CASCADE CAST CHECK CLUSTERED COLLATE COLUMN "
    "COMMIT CONSTRAINT CONVERT CREATE DECLARE DEFAULT DELETE DENY DESC DISABLE DROP ELSE ENABLE END EXEC EXECUTE "
    "EXISTS FOR FOREIGN FROM FUNCTION GENERATED GO GRANT HIDDEN IDENTITY IF INCLUDE INDEX INSERT INSTEAD INTO IS "
    "JOIN KEY MASKED MEMBER NOCHECK NONCLUSTERED NOT NULL OF OFF ON OR PERIOD PERSISTED PRIMARY PROC PROCEDURE "
    "REFERENCES RETURN RETURNS REVOKE ROLE ROLLBACK ROW ROWGUIDCOL SCHEMA SCHEMABINDING SELECT SEQUENCE SET SYNONYM "
    "SYSTEM_TIME SYSTEM_VERSIONING TABLE THEN TO TRANSACTION TRIGGER TYPE UNIQUE UPDATE USER VALUES VIEW WHEN WHERE "
    "WITH ANSI_NULLS ANSI_PADDING ANSI_WARNINGS ARITHABORT CONCAT_NULL_YIELDS_NULL IDENTITY_INSERT NOCOUNT NOEXEC "
    "NUMERIC_ROUNDABORT QUOTED_IDENTIFIER XACT_ABORT BIGINT BINARY BIT CHAR DATE DATETIME DATETIME2 DATETIMEOFFSET "
    "DECIMAL FLOAT GEOGRAPHY GEOMETRY HIERARCHYID IMAGE INT MONEY NCHAR NTEXT NUMERIC NVARCHAR REAL SMALLDATETIME "
    "SMALLINT SMALLMONEY SQL_VARIANT TEXT TIME TINYINT UNIQUEIDENTIFIER VARBINARY VARCHAR XML")
                                      .split(u' ');

}

class SqlTokensTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsIntoKinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");

        QTest::newRow("keywords in any case") << QStringLiteral("select Select SELECT")
                                              << QStringList{"K:select", "P: ", "K:Select", "P: ", "K:SELECT"};
        QTest::newRow("system function") << QStringLiteral("@@ROWCOUNT") << QStringList{"K:@@ROWCOUNT"};
        QTest::newRow("two at signs alone") << QStringLiteral("@@") << QStringList{"K:@@"};
        QTest::newRow("variable") << QStringLiteral("@ROWCOUNT = 1")
                                  << QStringList{"P:@ROWCOUNT = ", "U:1"};
        QTest::newRow("temporary table") << QStringLiteral("#temp") << QStringList{"P:#temp"};
        QTest::newRow("dot ends a word") << QStringLiteral("dbo.Table") << QStringList{"P:dbo.", "K:Table"};
        QTest::newRow("plain words are not keywords")
            << QStringLiteral("ORDER GROUP CASE WHILE PRINT TOP UNION") << QStringList{"P:ORDER GROUP CASE WHILE PRINT TOP UNION"};
        QTest::newRow("keyword inside a word") << QStringLiteral("selected") << QStringList{"P:selected"};
        QTest::newRow("underscore joins words") << QStringLiteral("SET_X") << QStringList{"P:SET_X"};
        QTest::newRow("doubled quote") << QStringLiteral("'It''s' x") << QStringList{"S:'It''s'", "P: x"};
        QTest::newRow("unicode literal") << QStringLiteral("N'abc'") << QStringList{"S:N'abc'"};
        QTest::newRow("lower-case unicode literal") << QStringLiteral("=n'abc'") << QStringList{"P:=", "S:n'abc'"};
        QTest::newRow("letter N after a word") << QStringLiteral("xN'abc'") << QStringList{"P:xN", "S:'abc'"};
        QTest::newRow("letter N after a non-ASCII letter")
            << QStringLiteral("\u00e9N'x'") << QStringList{QStringLiteral("P:\u00e9N"), "S:'x'"};
        QTest::newRow("two strings touching merge") << QStringLiteral("'a''b'") << QStringList{"S:'a''b'"};
        QTest::newRow("quote at the end") << QStringLiteral("'abc''") << QStringList{"S:'abc''"};
        QTest::newRow("unclosed string") << QStringLiteral("x 'abc") << QStringList{"P:x ", "S:'abc"};
        QTest::newRow("bracketed name") << QStringLiteral("[Order Details].x")
                                        << QStringList{"N:[Order Details]", "P:.x"};
        QTest::newRow("doubled bracket") << QStringLiteral("[a]]b] c") << QStringList{"N:[a]]b]", "P: c"};
        QTest::newRow("unclosed bracket") << QStringLiteral("a [b 'c' --d") << QStringList{"P:a ", "N:[b 'c' --d"};
        QTest::newRow("double-quoted identifier") << QStringLiteral("\"Table\"")
                                                  << QStringList{"P:\"", "K:Table", "P:\""};
        QTest::newRow("minus and number") << QStringLiteral("-1") << QStringList{"P:-", "U:1"};
        QTest::newRow("word with a digit") << QStringLiteral("a1") << QStringList{"P:a1"};
        QTest::newRow("dotted number") << QStringLiteral("1.2.3") << QStringList{"U:1.2.3"};
        QTest::newRow("decimal") << QStringLiteral("1.5") << QStringList{"U:1.5"};
        QTest::newRow("exponent") << QStringLiteral("1e10") << QStringList{"U:1e10"};
        QTest::newRow("hexadecimal") << QStringLiteral("0x1F") << QStringList{"U:0x1F"};
        QTest::newRow("digits and letters") << QStringLiteral("12abc") << QStringList{"U:12abc"};
        QTest::newRow("number after a dot") << QStringLiteral("t.1") << QStringList{"P:t.", "U:1"};
        QTest::newRow("non-ASCII digits are word characters")
            << QStringLiteral("\u0661\u0662") << QStringList{QStringLiteral("P:\u0661\u0662")};
        QTest::newRow("line comment to the end") << QStringLiteral("x -- note") << QStringList{"P:x ", "C:-- note"};
        QTest::newRow("line comment stops before a line feed")
            << QStringLiteral("--a\nb") << QStringList{"C:--a", "P:\nb"};
        QTest::newRow("line comment keeps a carriage return")
            << QStringLiteral("--a\r\nb") << QStringList{"C:--a\r", "P:\nb"};
        QTest::newRow("one minus") << QStringLiteral("a-b") << QStringList{"P:a-b"};
        QTest::newRow("block comments apart") << QStringLiteral("/* a */ /* b */")
                                              << QStringList{"C:/* a */", "P: ", "C:/* b */"};
        QTest::newRow("block comments touching merge") << QStringLiteral("/*a*//*b*/") << QStringList{"C:/*a*//*b*/"};
        QTest::newRow("block comments do not nest") << QStringLiteral("/* /* */ x */")
                                                   << QStringList{"C:/* /* */", "P: x */"};
        QTest::newRow("the opener's star does not close") << QStringLiteral("/*/ x") << QStringList{"C:/*/ x"};
        QTest::newRow("stars before the close") << QStringLiteral("/***/ x") << QStringList{"C:/***/", "P: x"};
        QTest::newRow("a star and a slash apart") << QStringLiteral("/* * / */x") << QStringList{"C:/* * / */", "P:x"};
        QTest::newRow("unclosed, ending in a star") << QStringLiteral("/* a *") << QStringList{"C:/* a *"};
        QTest::newRow("unclosed block comment") << QStringLiteral("a /* b\nc") << QStringList{"P:a ", "C:/* b\nc"};
        QTest::newRow("division") << QStringLiteral("4/2") << QStringList{"U:4", "P:/", "U:2"};
        QTest::newRow("quote inside a comment") << QStringLiteral("-- it's\nx") << QStringList{"C:-- it's", "P:\nx"};
        QTest::newRow("comment marker inside a string") << QStringLiteral("'--' x") << QStringList{"S:'--'", "P: x"};
        QTest::newRow("surrogate pair is plain") << QStringLiteral("\U0001F600 go")
                                                  << QStringList{QStringLiteral("P:\U0001F600 "), "K:go"};
        QTest::newRow("empty script") << QString() << QStringList{};
    }

    void splitsIntoKinds()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QCOMPARE(describeTokens(text), tokens);
    }

    void everyKeywordInEveryCase()
    {
        QCOMPARE(AllKeywords.size(), 140);
        for (const QString &word : AllKeywords) {
            QVERIFY2(SqlTokens::IsKeyword(word), qPrintable(word));
            QVERIFY2(SqlTokens::IsKeyword(word.toLower()), qPrintable(word));
            QCOMPARE(describeTokens(word.toLower()), QStringList{QStringLiteral("K:") + word.toLower()});
        }
        for (const char *word : {"ORDER", "GROUP", "CASE", "WHILE", "PRINT", "TOP", "UNION", "SELECTS", "", "IN",
                                 "CONCAT_NULL_YIELDS_NULLS", "S\u0130LECT"})
            QVERIFY2(!SqlTokens::IsKeyword(QString::fromUtf8(word)), word);
    }

    void tokensCoverTheScript_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 8; ++seed)
            QTest::addRow("seed %d", seed) << seed;
    }

    // Random scripts of the characters that matter: tokens are consecutive, cover every
    // character, never touch a token of their own kind, and lines rebuild the script.
    void tokensCoverTheScript()
    {
        QFETCH(int, seed);
        static const QString alphabet = QStringLiteral("ab N'[]-/*\n\r.1@#_\u00e9\"]'\n ,;(goGO0x\t");
        QRandomGenerator random(static_cast<quint32>(seed));
        for (int round = 0; round < 200; ++round) {
            QString text;
            const int length = random.bounded(60);
            for (int i = 0; i < length; ++i)
                text += alphabet[random.bounded(alphabet.size())];

            const QList<SqlToken> tokens = SqlTokens::Split(text);
            // The steps one by one, as the classifier is defined, give the same tokens.
            QList<SqlToken> stepByStep;
            for (qsizetype index = 0; index < text.size();) {
                const auto [kind, length] = SqlTokens::Next(text, index);
                SqlTokens::Add(stepByStep, kind, std::int32_t(index), std::int32_t(length));
                index += length;
            }
            QCOMPARE(tokens, stepByStep);
            std::int32_t position = 0;
            for (qsizetype i = 0; i < tokens.size(); ++i) {
                QCOMPARE(tokens[i].Start, position);
                QVERIFY(tokens[i].Length > 0);
                if (i > 0)
                    QVERIFY(tokens[i].Kind != tokens[i - 1].Kind);
                position += tokens[i].Length;
            }
            QCOMPARE(position, text.size());

            const QList<SqlLine> lines = SqlTokens::Lines(text);
            QCOMPARE(lines.size(), text.count(u'\n') + 1);
            if (!text.contains(u'\r')) {
                QStringList texts;
                for (const SqlLine &line : lines)
                    texts << line.Text();
                QCOMPARE(texts.join(u'\n'), text);
            }
        }
    }

    void cutsIntoLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("empty script") << QString() << QStringList{QString()};
        QTest::newRow("one line feed") << QStringLiteral("\n") << QStringList{QString(), QString()};
        QTest::newRow("final line feed") << QStringLiteral("go\n") << QStringList{"K:go", QString()};
        QTest::newRow("windows line ends") << QStringLiteral("select 1\r\nfrom t\r\n")
                                           << QStringList{"K:select|P: |U:1", "K:from|P: t", QString()};
        QTest::newRow("line comment without a final line feed")
            << QStringLiteral("x\n-- last") << QStringList{"P:x", "C:-- last"};
        QTest::newRow("line comment before a windows line end")
            << QStringLiteral("x --c\r\ny") << QStringList{"P:x |C:--c", "P:y"};
        QTest::newRow("block comment over three lines")
            << QStringLiteral("a\nb\n/* x\ny\nz */ select 1")
            << QStringList{"P:a", "P:b", "C:/* x", "C:y", "C:z */|P: |K:select|P: |U:1"};
        QTest::newRow("empty line inside a comment")
            << QStringLiteral("/*\n\n*/") << QStringList{"C:/*", QString(), "C:*/"};
        QTest::newRow("string over two lines") << QStringLiteral("x = 'a\r\nb' go")
                                               << QStringList{"P:x = |S:'a", "S:b'|P: |K:go"};
        QTest::newRow("unclosed string to the end") << QStringLiteral("'a\nb\n")
                                                    << QStringList{"S:'a", "S:b", QString()};
        QTest::newRow("unclosed name to the end") << QStringLiteral("[a\nb") << QStringList{"N:[a", "N:b"};
        QTest::newRow("carriage return inside a line") << QStringLiteral("a\rb") << QStringList{"P:a\rb"};
        QTest::newRow("several carriage returns before a line feed")
            << QStringLiteral("a\r\r\nb") << QStringList{"P:a", "P:b"};
        QTest::newRow("blank lines") << QStringLiteral("\n  \n") << QStringList{QString(), "P:  ", QString()};
    }

    void cutsIntoLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(describeLines(text), lines);
        // The view and the copy of the text agree.
        QCOMPARE(describeLines(QString(text)), describeLines(text));
    }

    void linesShareTheScriptAndCompareByIdentity()
    {
        const QString text = QStringLiteral("select 1\n\n\nselect 1");
        const QList<SqlLine> lines = SqlTokens::Lines(text);
        const QList<SqlLine> again = SqlTokens::Lines(text);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0] == lines[0]);
        QVERIFY(!(lines[0] == lines[3]));
        QVERIFY(!(lines[1] == lines[2]));
        QVERIFY(!(lines[0] == again[0]));
        QCOMPARE(lines[0].Text(), lines[3].Text());
        QVERIFY(SqlLine() == SqlLine());
        QCOMPARE(SqlLine().PieceCount(), 0);
        QCOMPARE(SqlLine().Text(), QString());
    }

    void nextStepByStep_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("length");

        QTest::newRow("N in the middle of a word") << QStringLiteral("xN'a'") << 1 << int(SqlTokenKind::Plain) << 1;
        QTest::newRow("digit after a word character") << QStringLiteral("a1") << 1 << int(SqlTokenKind::Plain) << 1;
        QTest::newRow("digit after a blank") << QStringLiteral(" 12.5x") << 1 << int(SqlTokenKind::Number) << 5;
        QTest::newRow("word stops at a dot") << QStringLiteral("abc.def") << 0 << int(SqlTokenKind::Plain) << 3;
        QTest::newRow("keyword") << QStringLiteral("into#") << 0 << int(SqlTokenKind::Plain) << 5;
    }

    void nextStepByStep()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(int, length);
        const auto [foundKind, foundLength] = SqlTokens::Next(text, index);
        QCOMPARE(int(foundKind), kind);
        QCOMPARE(foundLength, qsizetype(length));
    }

    void stepsAtTheEdges()
    {
        const QString text = QStringLiteral("ab");
        QVERIFY(!SqlTokens::IsWordCharacter(text, -1));
        QVERIFY(!SqlTokens::IsWordCharacter(text, 2));
        QVERIFY(SqlTokens::IsWordCharacter(text, 1));
        QCOMPARE(SqlTokens::Closed(QStringLiteral("'a''"), 0, u'\''), qsizetype(4));
        QCOMPARE(SqlTokens::Closed(QStringLiteral("'a''b'c"), 0, u'\''), qsizetype(6));
        QCOMPARE(SqlTokens::Closed(QStringLiteral("x[a]]]b"), 1, u']'), qsizetype(6));
        QCOMPARE(SqlTokens::WordEnd(QStringLiteral("a.b c"), 0, true), qsizetype(3));
        QCOMPARE(SqlTokens::WordEnd(QStringLiteral("a.b c"), 0, false), qsizetype(1));

        QList<SqlToken> tokens;
        SqlTokens::Add(tokens, SqlTokenKind::Plain, 0, 2);
        SqlTokens::Add(tokens, SqlTokenKind::Plain, 2, 3);
        SqlTokens::Add(tokens, SqlTokenKind::Keyword, 5, 1);
        SqlTokens::Add(tokens, SqlTokenKind::Keyword, 7, 1);
        QCOMPARE(tokens, (QList<SqlToken>{{SqlTokenKind::Plain, 0, 5},
                                          {SqlTokenKind::Keyword, 5, 1},
                                          {SqlTokenKind::Keyword, 7, 1}}));
    }

    void piecesForViews()
    {
        const SqlLine line = SqlTokens::Lines(QStringLiteral("select [a] -- b")).first();
        const QList<SqlPiece> pieces = line.Pieces();
        QCOMPARE(pieces.size(), 5);
        QCOMPARE(pieces[0], (SqlPiece{QStringLiteral("select"), SqlTokenKind::Keyword}));
        QCOMPARE(pieces[0].StyleClassName(), QStringLiteral("keyword"));
        QCOMPARE(pieces[1].StyleClassName(), QString());
        QCOMPARE(pieces[2].StyleClassName(), QStringLiteral("name"));
        QCOMPARE(pieces[4], (SqlPiece{QStringLiteral("-- b"), SqlTokenKind::Comment}));
        QCOMPARE(pieces[4].StyleClassName(), QStringLiteral("comment"));
        QCOMPARE(StyleClass(SqlTokenKind::String), QStringLiteral("string"));
        QCOMPARE(StyleClass(SqlTokenKind::Number), QStringLiteral("number"));

        const SqlLine built({{QStringLiteral("x"), SqlTokenKind::Plain}, {QString(), SqlTokenKind::Keyword},
                             {QStringLiteral("1"), SqlTokenKind::Number}});
        QCOMPARE(built.PieceCount(), 2);
        QCOMPARE(built.Text(), QStringLiteral("x1"));
        QCOMPARE(built.PieceKind(1), SqlTokenKind::Number);
    }

    void richTextEscapesAndColours()
    {
        const SqlLine line = SqlTokens::Lines(QStringLiteral("select '<b>&amp;\"' --</span>")).first();
        SqlLineColours colours;
        colours.Keyword = QColor(0, 0, 255);
        colours.Comment = QColor(0, 128, 0, 128);
        const QString html = line.RichText(colours);
        QCOMPARE(html, QStringLiteral("<span style=\"white-space:pre\"><span style=\"color:#0000ff\">select</span> "
                                      "'&lt;b&gt;&amp;amp;&quot;' "
                                      "<span style=\"color:rgba(0,128,0,0.502)\">--&lt;/span&gt;</span></span>"));
        QCOMPARE(SqlLine().RichText(colours), QStringLiteral("<span style=\"white-space:pre\"></span>"));
    }

    void richTextShowsTheLineAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("blanks and tabs") << QStringLiteral("  select\t\t1   from  [t]");
        QTest::newRow("markup in a string") << QStringLiteral("'<script>alert(1)</script>' <b>x</b>");
        QTest::newRow("entities") << QStringLiteral("'&lt;' &amp; \"&\"");
        QTest::newRow("only blanks") << QStringLiteral("    ");
        QTest::newRow("carriage return inside the line") << QStringLiteral("a\rb");
    }

    // What a QML Text or TextEdit does with the rich text: the plain text comes back
    // exactly, and each highlighted piece has its colour.
    void richTextShowsTheLineAsWritten()
    {
        QFETCH(QString, text);
        const SqlLine line = SqlTokens::Lines(text).first();
        // A text document never keeps a carriage return; one inside a line shows as nothing.
        const QString shown = QString(text).remove(u'\r');
        const QVariantMap colours{{QStringLiteral("keyword"), QStringLiteral("#0000ff")},
                                  {QStringLiteral("string"), QColor(0xa3, 0x15, 0x15)},
                                  {QStringLiteral("name"), QStringLiteral("#001080")},
                                  {QStringLiteral("number"), QStringLiteral("not a colour")}};
        QTextDocument document;
        document.setHtml(line.richText(colours));
        QCOMPARE(document.toPlainText(), shown);

        QString rebuilt;
        for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QColor colour = fragment.charFormat().foreground().color();
            const bool coloured = fragment.charFormat().hasProperty(QTextFormat::ForegroundBrush);
            for (const QChar c : fragment.text()) {
                Q_UNUSED(c);
                rebuilt += coloured ? colour.name() : QStringLiteral("-");
                rebuilt += u' ';
            }
        }
        QString expected;
        for (qsizetype i = 0; i < line.PieceCount(); ++i) {
            QString name;
            switch (line.PieceKind(i)) {
            case SqlTokenKind::Keyword:
                name = QStringLiteral("#0000ff");
                break;
            case SqlTokenKind::String:
                name = QStringLiteral("#a31515");
                break;
            case SqlTokenKind::Name:
                name = QStringLiteral("#001080");
                break;
            default:
                name = QStringLiteral("-");
            }
            for (const QChar c : line.PieceText(i)) {
                if (c != u'\r')
                    expected += name + u' ';
            }
        }
        QCOMPARE(rebuilt, expected);
    }
};

TARNWELL_GUI_TEST_MAIN(SqlTokensTest)
#include "SqlTokensTest.moc"
