#include "shell/conversation/AssistantBlocks.h"
#include "support/TestMain.h"

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

using Tarnwell::Desktop::ViewModels::AssistantBlock;
using Tarnwell::Desktop::ViewModels::AssistantBlocks;
using Tarnwell::Desktop::ViewModels::AssistantSpan;

namespace {

// "prose: text" or "code[tag]: text", so a failing row shows what it got.
QStringList Describe(const QList<AssistantBlock> &blocks)
{
    QStringList lines;
    for (const AssistantBlock &block : blocks) {
        if (block.IsCode)
            lines.append(QStringLiteral("code[%1]: %2").arg(block.Language, block.Text));
        else
            lines.append(QStringLiteral("prose%1: %2").arg(block.Language, block.Text));
    }
    return lines;
}

QStringList Describe(const QList<AssistantSpan> &spans)
{
    QStringList lines;
    for (const AssistantSpan &span : spans)
        lines.append((span.IsCode ? QStringLiteral("code: ") : QStringLiteral("plain: ")) + span.Text);
    return lines;
}

}

class AssistantBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks");

        QTest::newRow("windows line ends, prose and a sql fence")
            << QStringLiteral("Here is the query:\r\n\r\n```sql\r\nSELECT 1;\r\nSELECT 2;\r\n```\r\n")
            << QStringList{QStringLiteral("prose: Here is the query:"), QStringLiteral("code[sql]: SELECT 1;\nSELECT 2;")};
        QTest::newRow("a fence never closed runs to the end")
            << QStringLiteral("Text\n```sql\nSELECT 1;\n\nSELECT 2;")
            << QStringList{QStringLiteral("prose: Text"), QStringLiteral("code[sql]: SELECT 1;\n\nSELECT 2;")};
        QTest::newRow("an indented fence outside a fence is prose")
            << QStringLiteral("  ```sql\nSELECT 1;\n  ```")
            << QStringList{QStringLiteral("prose: ```sql\nSELECT 1;\n  ```")};
        QTest::newRow("an indented fence inside a fence closes it")
            << QStringLiteral("```\nSELECT 1;\n  ```  \nAfter.")
            << QStringList{QStringLiteral("code[]: SELECT 1;"), QStringLiteral("prose: After.")};
        QTest::newRow("a tagged fence inside a fence is a code line")
            << QStringLiteral("```\n```sql\nSELECT 1;\n```")
            << QStringList{QStringLiteral("code[]: ```sql\nSELECT 1;")};
        QTest::newRow("a fence with no lines is an empty code block")
            << QStringLiteral("```sql\n```") << QStringList{QStringLiteral("code[sql]: ")};
        QTest::newRow("the tag is trimmed, code lines are not")
            << QStringLiteral("```  sql  \n    indented\n\n```")
            << QStringList{QStringLiteral("code[sql]:     indented\n")};
        QTest::newRow("prose, code, prose")
            << QStringLiteral("Before.\n```\nx\n```\nAfter.")
            << QStringList{QStringLiteral("prose: Before."), QStringLiteral("code[]: x"), QStringLiteral("prose: After.")};
        QTest::newRow("blank lines between paragraphs stay")
            << QStringLiteral("\n\nOne.\n\n\nTwo.\n  \n")
            << QStringList{QStringLiteral("prose: One.\n\n\nTwo.")};
        QTest::newRow("prose of blank lines only gives no block")
            << QStringLiteral("\n  \n\t\n") << QStringList{};
        QTest::newRow("the empty text gives no block") << QString() << QStringList{};
        QTest::newRow("a lone carriage return stays")
            << QStringLiteral("a\rb") << QStringList{QStringLiteral("prose: a\rb")};
        QTest::newRow("two backticks do not open a fence")
            << QStringLiteral("``sql\nx") << QStringList{QStringLiteral("prose: ``sql\nx")};
        QTest::newRow("two fences in a row")
            << QStringLiteral("```a\n1\n```\n```b\n2\n```")
            << QStringList{QStringLiteral("code[a]: 1"), QStringLiteral("code[b]: 2")};
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QCOMPARE(Describe(AssistantBlocks::Split(text)), blocks);
    }

    void addProseEmptiesTheLines()
    {
        QList<AssistantBlock> blocks;
        QStringList lines{QStringLiteral(" "), QStringLiteral("\t")};
        AssistantBlocks::AddProse(blocks, lines);
        QVERIFY(blocks.isEmpty());
        QVERIFY(lines.isEmpty());

        lines = QStringList{QString(), QStringLiteral("  One."), QString()};
        AssistantBlocks::AddProse(blocks, lines);
        QCOMPARE(blocks, (QList<AssistantBlock>{{false, QString(), QStringLiteral("One.")}}));
        QVERIFY(lines.isEmpty());
    }

    void arguments_data()
    {
        QTest::addColumn<std::optional<QString>>("arguments");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<std::optional<QString>>("script");

        QTest::newRow("a word and a statement")
            << std::optional<QString>(QStringLiteral(R"({"name": "orders", "text": "SELECT * FROM dbo.Orders;"})"))
            << QStringLiteral("name: orders\ntext: SELECT * FROM dbo.Orders;")
            << std::optional<QString>(QStringLiteral("SELECT * FROM dbo.Orders;"));
        QTest::newRow("a number and a flag")
            << std::optional<QString>(QStringLiteral(R"({"count":4,"on":true})"))
            << QStringLiteral("count: 4\non: true") << std::optional<QString>();
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("  ")) << QString() << std::optional<QString>();
        QTest::newRow("none") << std::optional<QString>() << QString() << std::optional<QString>();
        QTest::newRow("empty object") << std::optional<QString>(QStringLiteral("{ }")) << QString()
                                      << std::optional<QString>();
        QTest::newRow("not JSON") << std::optional<QString>(QStringLiteral("run it"))
                                  << QStringLiteral("run it") << std::optional<QString>();
        QTest::newRow("a trailing comma is not JSON") << std::optional<QString>(QStringLiteral(R"({"a": "b c",})"))
                                                      << QStringLiteral(R"({"a": "b c",})") << std::optional<QString>();
        QTest::newRow("an array") << std::optional<QString>(QStringLiteral(R"(["a b"])"))
                                  << QStringLiteral(R"(["a b"])") << std::optional<QString>();
        QTest::newRow("other values as written")
            << std::optional<QString>(QStringLiteral("{\"a\": 1.50, \"b\": {\"x\": [1, \"y}\"]},\n\"c\":null, \"d\": -2E3}"))
            << QStringLiteral("a: 1.50\nb: {\"x\": [1, \"y}\"]}\nc: null\nd: -2E3") << std::optional<QString>();
        QTest::newRow("escapes are read")
            << std::optional<QString>(QStringLiteral("{\"te\\u0078t\": \"one\\ntwo \\\"q\\\" \\u00e9\"}"))
            << QStringLiteral("text: one\ntwo \"q\" \u00e9")
            << std::optional<QString>(QStringLiteral("one\ntwo \"q\" \u00e9"));
        QTest::newRow("a line feed makes a script")
            << std::optional<QString>(QStringLiteral(R"({"sql": "GO\nGO"})"))
            << QStringLiteral("sql: GO\nGO") << std::optional<QString>(QStringLiteral("GO\nGO"));
        QTest::newRow("the longest string wins, the first of equals")
            << std::optional<QString>(QStringLiteral(R"({"a": "x y", "b": "one two", "c": "six six", "d": 1234567890})"))
            << QStringLiteral("a: x y\nb: one two\nc: six six\nd: 1234567890")
            << std::optional<QString>(QStringLiteral("one two"));
        QTest::newRow("a longer string without a blank gives none")
            << std::optional<QString>(QStringLiteral(R"({"a": "x y", "b": "longer_without_blanks"})"))
            << QStringLiteral("a: x y\nb: longer_without_blanks") << std::optional<QString>();
        QTest::newRow("each of repeated names")
            << std::optional<QString>(QStringLiteral(R"({"a": "first one", "a": "2"})"))
            << QStringLiteral("a: first one\na: 2") << std::optional<QString>(QStringLiteral("first one"));
    }

    void arguments()
    {
        QFETCH(std::optional<QString>, arguments);
        QFETCH(QString, lines);
        QFETCH(std::optional<QString>, script);
        QCOMPARE(AssistantBlocks::ArgumentLines(arguments), lines);
        QCOMPARE(AssistantBlocks::ScriptOf(arguments), script);
    }

    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spans");

        QTest::newRow("a name in the middle")
            << QStringLiteral("Use `dbo.Orders` here.")
            << QStringList{QStringLiteral("plain: Use "), QStringLiteral("code: dbo.Orders"), QStringLiteral("plain:  here.")};
        QTest::newRow("two adjacent backticks stay plain")
            << QStringLiteral("Two `` ticks")
            << QStringList{QStringLiteral("plain: Two "), QStringLiteral("plain: ``"), QStringLiteral("plain:  ticks")};
        QTest::newRow("a lone backtick stays plain")
            << QStringLiteral("a ` b") << QStringList{QStringLiteral("plain: a ` b")};
        QTest::newRow("the empty text") << QString() << QStringList{};
        QTest::newRow("code to the end adds no trailing span")
            << QStringLiteral("`a`") << QStringList{QStringLiteral("code: a")};
        QTest::newRow("a lone backtick after a pair")
            << QStringLiteral("`a` and `b")
            << QStringList{QStringLiteral("code: a"), QStringLiteral("plain:  and `b")};
    }

    void spans()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, spans);
        QCOMPARE(Describe(AssistantBlocks::Spans(text)), spans);
    }
};

TARNWELL_TEST_MAIN(AssistantBlocksTest)
#include "AssistantBlocksTest.moc"
