#include "assistant/AssistantPrompt.h"
#include "assistant/SystemPrompt.h"
#include "core/diagnostics/SecretScrubber.h"
#include "support/TestMain.h"

#include <QRegularExpression>

using namespace Tarnwell::Assistant;
using Tarnwell::Core::Diagnostics::SecretScrubber;

Q_DECLARE_METATYPE(Tarnwell::Assistant::AssistantContext)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString Note = AssistantPrompt::TrimNote.toString();

// Lines of the given length (the last without its LF), numbered so a cut is easy to see.
QString Lines(int count, int length = 100, QChar fill = u'a')
{
    QString text;
    for (int i = 0; i < count; ++i) {
        QString line = QString::number(i).rightJustified(5, u'0') + u' ';
        line += QString(length - 1 - line.size(), fill);
        text += line + u'\n';
    }
    return text;
}

// The text of one long section as the block holds it, or nothing when it is missing.
std::optional<QString> SectionOf(const QString &block, const QString &label)
{
    const QStringList labels{QStringLiteral("Objects"), QStringLiteral("Differences"), QStringLiteral("Statistics"),
                             QStringLiteral("Rules"), QStringLiteral("Output")};
    const qsizetype start = block.indexOf(u'\n' + label + QStringLiteral(":\n"));
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + label.size() + 3;
    qsizetype end = block.indexOf(QStringLiteral("\nTask: "), from - 1);
    for (const QString &other : labels) {
        const qsizetype at = block.indexOf(u'\n' + other + QStringLiteral(":\n"), from - 1);
        if (at >= 0 && at < end)
            end = at;
    }
    return block.mid(from, end - from);
}

}

class AssistantPromptTest : public QObject
{
    Q_OBJECT

private slots:
    void trimNoteIsItsFixedText()
    {
        QCOMPARE(AssistantPrompt::TrimNote.size(), 135);
        QVERIFY(Note.startsWith(QStringLiteral("(the list is trimmed here, as it was too long;")));
    }

    void headerLines_data()
    {
        QTest::addColumn<AssistantContext>("context");
        QTest::addColumn<std::optional<QString>>("task");
        QTest::addColumn<QString>("block");

        QTest::newRow("nothing") << AssistantContext{} << std::optional<QString>()
                                 << QStringLiteral("CONTEXT\nTool: \nTask: \nEND CONTEXT");

        // Only the connection line besides the empty tool and task.
        auto connectionOnly = [](const char *name, const AssistantContext &context, const QString &connection) {
            QTest::newRow(name) << context << std::optional<QString>()
                                << QStringLiteral("CONTEXT\nTool: \nConnection: ") + connection +
                                       QStringLiteral("\nTask: \nEND CONTEXT");
        };
        connectionOnly("server only", {.Server = QStringLiteral("sql1.example.net")},
                       QStringLiteral("server sql1.example.net"));
        connectionOnly("database only", {.Database = QStringLiteral("Sales")}, QStringLiteral("database Sales"));
        connectionOnly("both, untrimmed", {.Server = QStringLiteral(" sql1 "), .Database = QStringLiteral("Sales ")},
                       QStringLiteral("server  sql1 , database Sales "));
        connectionOnly("blank server is absent", {.Server = QStringLiteral("  "), .Database = QStringLiteral("Sales")},
                       QStringLiteral("database Sales"));

        AssistantContext full;
        full.Tool = QStringLiteral(" SQL Fanwick ");
        full.Platform = QStringLiteral("  SQL Server\t");
        full.Dialect = QStringLiteral(" T-SQL ");
        full.SignedInAs = QStringLiteral(" ada@example.com ");
        full.Server = QStringLiteral("sql1");
        full.Database = QStringLiteral("Sales");
        full.Target = QStringLiteral(" 3 databases in the list Nightly ");
        full.Selection = QStringLiteral(" none ");
        QTest::newRow("every header line in order, trimmed where it should be")
            << full << std::optional<QString>(QStringLiteral("  Count the orders.  "))
            << QStringLiteral("CONTEXT\n"
                              "Tool:  SQL Fanwick \n"
                              "Platform: SQL Server\n"
                              "Dialect: T-SQL\n"
                              "Signed in as: ada@example.com\n"
                              "Connection: server sql1, database Sales\n"
                              "Target: 3 databases in the list Nightly\n"
                              "Selection: none\n"
                              "Task: Count the orders.\n"
                              "END CONTEXT");

        AssistantContext blanks;
        blanks.Platform = QStringLiteral(" ");
        blanks.Dialect = QString();
        blanks.Target = QStringLiteral("\r\n");
        blanks.Objects = QStringLiteral("   ");
        QTest::newRow("blank texts leave their lines out")
            << blanks << std::optional<QString>(QStringLiteral(" ")) << QStringLiteral("CONTEXT\nTool: \nTask: \nEND CONTEXT");

        AssistantContext sections;
        sections.Objects = QStringLiteral("\n  dbo.Orders\r\n  dbo.Lines\n");
        sections.Output = QStringLiteral("(3 rows affected)");
        QTest::newRow("long sections, trimmed, CR LF made LF")
            << sections << std::optional<QString>(QStringLiteral("Go"))
            << QStringLiteral("CONTEXT\nTool: \nObjects:\ndbo.Orders\n  dbo.Lines\nOutput:\n(3 rows affected)\n"
                              "Task: Go\nEND CONTEXT");

        AssistantContext crlf;
        crlf.Tool = QStringLiteral("A\r\nB");
        QTest::newRow("CR LF in the header") << crlf << std::optional<QString>(QStringLiteral("x\r\ny"))
                                             << QStringLiteral("CONTEXT\nTool: A\nB\nTask: x\ny\nEND CONTEXT");
    }

    void headerLines()
    {
        QFETCH(AssistantContext, context);
        QFETCH(std::optional<QString>, task);
        QFETCH(QString, block);
        QCOMPARE(AssistantPrompt::ContextBlock(context, task), block);
    }

    void secretsAreMaskedEverywhere()
    {
        const QString password = QStringLiteral("Server=sql1;Password=hunter2;");
        const QString bearer = QStringLiteral("Authorization: Bearer abcdefghijkl");
        AssistantContext c;
        c.Tool = password;
        c.Platform = password;
        c.Server = password;
        c.Target = bearer;
        c.Objects = password;
        c.Output = bearer;
        const QString block = AssistantPrompt::ContextBlock(c, QStringLiteral("use pwd=hunter2 please"));
        QVERIFY2(!block.contains(QStringLiteral("hunter2")), qPrintable(block));
        QVERIFY2(!block.contains(QStringLiteral("abcdefghijkl")), qPrintable(block));
        QVERIFY(block.contains(QStringLiteral("Tool: ") + SecretScrubber::Scrub(password) + u'\n'));
        QVERIFY(block.contains(QStringLiteral("Target: ") + SecretScrubber::Scrub(bearer) + u'\n'));
        QVERIFY(block.contains(QStringLiteral("Task: ") + SecretScrubber::Scrub(QStringLiteral("use pwd=hunter2 please"))));
    }

    void scrubMakesBlankTextsAbsentAndTheToolEmpty()
    {
        AssistantContext c;
        c.Platform = QStringLiteral(" \t");
        c.Server = QStringLiteral(" sql1 ");
        const AssistantContext s = AssistantPrompt::Scrub(c);
        QCOMPARE(s.Tool, std::optional<QString>(QString()));
        QVERIFY(s.Tool.has_value());
        QVERIFY(!s.Platform.has_value());
        QCOMPARE(s.Server, std::optional<QString>(QStringLiteral(" sql1 "))); // not trimmed here
        QVERIFY(!s.Output.has_value());
    }

    void lineWritesLabelledTrimmedLines()
    {
        QString builder;
        AssistantPrompt::Line(builder, u"Platform", QStringLiteral("  SQL Server "));
        AssistantPrompt::Line(builder, u"Dialect", std::nullopt);
        AssistantPrompt::Line(builder, u"Target", QStringLiteral("   "));
        QCOMPARE(builder, QStringLiteral("Platform: SQL Server\r\n"));
    }

    void fitCutsAtAWholeLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("fitted");
        const QString ten = Lines(10); // 1,000 characters in lines of 100
        QTest::newRow("fits") << ten << 1000 << ten;
        QTest::newRow("cut after the fourth line") << ten << 136 + 399 << ten.left(400) + Note;
        QTest::newRow("cut exactly at a line end") << ten << 136 + 499 << ten.left(500) + Note;
        QTest::newRow("room for the note only") << ten << 136 + 98 << Note;
        QTest::newRow("first line too long") << QString(5000, u'x') + QStringLiteral("\nshort") << 4000 << Note;
        QTest::newRow("an LF first keeps nothing") << QStringLiteral("\n") + QString(500, u'y') << 300 << Note;
    }

    void fitCutsAtAWholeLine()
    {
        QFETCH(QString, text);
        QFETCH(int, room);
        QFETCH(QString, fitted);
        const QString result = AssistantPrompt::Fit(text, room);
        QCOMPARE(result, fitted);
        QVERIFY(result.size() <= room);
    }

    void oneHugeSectionIsCutAtALineEnd()
    {
        AssistantContext c;
        c.Objects = Lines(400); // 40,000 characters; trimmed of its last LF
        const QString block = AssistantPrompt::ContextBlock(c, std::nullopt);
        // Budget 32,768 - 17 (header with CR LF) - 18 (task line) = 32,733; room
        // 32,733 - 7 - 3 = 32,723; the cut looks for an LF at or before 32,587, which
        // keeps 325 whole lines.
        QCOMPARE(block, QStringLiteral("CONTEXT\nTool: \nObjects:\n") + Lines(325) + Note
                            + QStringLiteral("\nTask: \nEND CONTEXT"));
    }

    void laterSectionsKeepTheirReserve()
    {
        AssistantContext c;
        c.Objects = Lines(1000);
        c.Output = QStringLiteral("Msg 208, Level 16: Invalid object name 'dbo.Order'.");
        const QString block = AssistantPrompt::ContextBlock(c, QStringLiteral("Why did it fail?"));
        QVERIFY(block.size() <= AssistantPrompt::Budget);
        QCOMPARE(SectionOf(block, QStringLiteral("Output")), c.Output);
        const QString objects = SectionOf(block, QStringLiteral("Objects")).value();
        QVERIFY(objects.endsWith(u'\n' + Note));
        QVERIFY(c.Objects->startsWith(objects.chopped(Note.size())));
        // Only the output's own size was kept back for it.
        QVERIFY(block.size() > AssistantPrompt::Budget - 200);
    }

    void fiveHugeSectionsEachGetAPart()
    {
        AssistantContext c;
        c.Objects = Lines(300, 100, u'o');
        c.Differences = Lines(300, 100, u'd');
        c.Statistics = Lines(300, 100, u's');
        c.Rules = Lines(300, 100, u'r');
        c.Output = Lines(300, 100, u'u');
        const QString block = AssistantPrompt::ContextBlock(c, QStringLiteral("Summarise."));
        QVERIFY(block.size() <= AssistantPrompt::Budget);
        for (const QString &label : {QStringLiteral("Objects"), QStringLiteral("Differences"), QStringLiteral("Statistics"),
                                     QStringLiteral("Rules"), QStringLiteral("Output")}) {
            const std::optional<QString> section = SectionOf(block, label);
            QVERIFY2(section, qPrintable(label));
            QVERIFY2(section->endsWith(Note), qPrintable(label));
            // Each later section had 2,048 characters kept back; with lines of 100 and
            // the note it keeps at least 17 whole lines.
            QVERIFY2(section->size() >= 17 * 100 + Note.size(), qPrintable(label));
        }
        QVERIFY(block.indexOf(QStringLiteral("\nObjects:\n")) < block.indexOf(QStringLiteral("\nDifferences:\n")));
        QVERIFY(block.indexOf(QStringLiteral("\nRules:\n")) < block.indexOf(QStringLiteral("\nOutput:\n")));
    }

    void aHugeTaskLeavesNoRoomForSections()
    {
        AssistantContext c;
        c.Tool = QStringLiteral("SQL Fanwick");
        c.Objects = QStringLiteral("dbo.Orders");
        c.Output = QStringLiteral("done");
        const QString task = QString(40'000, u't');
        const QString block = AssistantPrompt::ContextBlock(c, task);
        QCOMPARE(block, QStringLiteral("CONTEXT\nTool: SQL Fanwick\nTask: ") + task + QStringLiteral("\nEND CONTEXT"));
    }

    void smallRoomLeavesASectionOut_data()
    {
        // Header "CONTEXT\r\nTool: \r\n" is 17, the task line 18 + the task, so
        // budget = 32,733 - task length. The output ("done") keeps back 13, and the
        // objects' own label 10: room for the objects = budget - 23.
        QTest::addColumn<int>("taskLength");
        QTest::addColumn<std::optional<QString>>("objects");
        QTest::newRow("room 135: left out") << 32'733 - 23 - 135 << std::optional<QString>();
        QTest::newRow("room 136: the note alone") << 32'733 - 23 - 136 << std::optional<QString>(Note);
        QTest::newRow("room 200: exactly the text") << 32'733 - 23 - 200 << std::optional<QString>(QString(200, u'o'));
    }

    void smallRoomLeavesASectionOut()
    {
        QFETCH(int, taskLength);
        QFETCH(std::optional<QString>, objects);
        AssistantContext c;
        c.Objects = QString(100, u'o') + u'\n' + QString(99, u'o'); // 200 characters, an LF at 100
        if (objects && objects->size() == 200)
            c.Objects = objects;
        c.Output = QStringLiteral("done");
        const QString block = AssistantPrompt::ContextBlock(c, QString(taskLength, u't'));
        QCOMPARE(SectionOf(block, QStringLiteral("Objects")), objects);
        QCOMPARE(SectionOf(block, QStringLiteral("Output")), std::optional<QString>(QStringLiteral("done")));
        QVERIFY(block.size() <= AssistantPrompt::Budget);
    }

    void aHeaderOverTheBudgetIsKeptWhole()
    {
        AssistantContext c;
        c.Target = QString(40'000, u'g');
        c.Objects = QStringLiteral("dbo.Orders");
        const QString block = AssistantPrompt::ContextBlock(c, std::nullopt);
        QVERIFY(block.size() > AssistantPrompt::Budget);
        QVERIFY(block.contains(QStringLiteral("Target: ") + *c.Target + u'\n'));
        QVERIFY(!block.contains(QStringLiteral("Objects:")));
    }

    void systemPromptIsFixed()
    {
        const QString prompt = SystemPrompt.toString();
        const QStringList lines = prompt.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 25);
        QVERIFY(!prompt.endsWith(u'\n'));
        QVERIFY(!prompt.contains(QRegularExpression(QStringLiteral("[^\\r]\\n|\\r[^\\n]"))));
        QCOMPARE(lines[0], QStringLiteral("You are the Tarnwell AI Assistant, a helper inside a Tarnwell developer tool."));
        for (int empty : {1, 6, 16, 22})
            QVERIFY2(lines[empty].isEmpty(), qPrintable(QString::number(empty + 1)));
        QCOMPARE(lines[2], QStringLiteral("Facts about your situation"));
        QCOMPARE(lines[7], QStringLiteral("Rules"));
        QCOMPARE(lines[14], QStringLiteral("7. Do not explain SQL basics unless asked. Do not pad."));
        QCOMPARE(lines[17], QStringLiteral("Output format"));
        QCOMPARE(lines[21], QStringLiteral("- No headings, no tables, no em dashes."));
        QCOMPARE(lines[23], QStringLiteral("Tool behaviour"));
        QCOMPARE(lines[24],
                 QStringLiteral("- SQL Fanwick: read only unless the user asks for a change. Scripts for many databases must "
                                "work unchanged on every database in CONTEXT. With SQL Fanwick's actions: list_databases and "
                                "read_script read what CONTEXT does not show, set_options changes how the script runs, "
                                "write_script keeps a script the user asked for as a file and makes it the list's script, "
                                "run_script runs the list's script on every database after the user's Yes, and read_results "
                                "reads the last run's messages and rows. Read what a run printed before saying how it went."));
        for (int rule = 1; rule <= 8; ++rule)
            QVERIFY(lines[7 + rule].startsWith(QString::number(rule) + QStringLiteral(". ")));
    }
};

TARNWELL_TEST_MAIN(AssistantPromptTest)
#include "AssistantPromptTest.moc"
