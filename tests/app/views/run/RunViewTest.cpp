#include "app/run/RunFakes.h"
#include "app/run/RunViewModel.h"
#include "shell/views/QmlTestSupport.h"
#include "support/FileBytes.h"
#include "support/QuickParts.h"
#include "support/TestMain.h"
#include "support/app/AppStores.h"
#include "support/app/QmlWindows.h"
#include "support/app/ShownParts.h"
#include "support/fakes/FakeAccount.h"
#include "support/fakes/FakeDialogs.h"
#include "support/tds/TdsTestServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickWindow>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using Tarnwell::Core::SecretText;
using Tarnwell::Testing::FakeAccount;
using Tarnwell::Testing::FakeDialogs;
using Tarnwell::Testing::Run::FakeWindows;
using Tarnwell::Fanwick::RunOptions;
using Tarnwell::Fanwick::SharedList;
using Tarnwell::Fanwick::Desktop::Lists::SavedList;
using Tarnwell::Fanwick::Desktop::Services::FanwickServices;
using Tarnwell::Fanwick::Desktop::ViewModels::RunViewModel;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;
using Tarnwell::Testing::TdsBatchContext;
using Tarnwell::Testing::TdsColumn;
using Tarnwell::Testing::TdsResponse;
using Tarnwell::Testing::TdsTestServer;

namespace {

// The run pane alone in one of the program's windows, as the main window hosts it.
const char *const HostQml = R"(
import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop
TarnwellWindow {
    id: window
    required property RunViewModel viewModel
    width: 1280
    height: 860
    visible: true
    RunView {
        anchors.fill: parent
        anchors.margins: 16
        viewModel: window.viewModel
    }
}
)";

// Where a script line fails on the second database: line 150 of 200, out of view at first.
constexpr int FailingLine = 150;
constexpr int ScriptLength = 200;

QString LongScript()
{
    QStringList lines;
    for (int line = 1; line <= ScriptLength; ++line) {
        if (line == 1)
            lines << QStringLiteral("SELECT n, label FROM numbers");
        else if (line == FailingLine)
            lines << QStringLiteral("SELECT y FROM x -- fails on db2");
        else
            lines << QStringLiteral("-- line %1 of the script").arg(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// How a text is drawn, read from its pixels in a box of an image: the strongest ink
// (how far any pixel lies from the box's background, in grey levels) and the tallest
// stem (the most strongly inked pixels in one column). A faint text has weaker ink; a
// slanted one spreads each upright stroke over several columns, so its stems are shorter.
struct Ink {
    int Strongest = 0;
    int TallestStem = 0;
};

Ink InkOf(const QImage &image, const QRect &box)
{
    // The background is the box's most common grey.
    std::vector<int> counts(256, 0);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[static_cast<std::size_t>(qGray(image.pixel(x, y)))];
    }
    const int background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    Ink ink;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ink.Strongest = std::max(ink.Strongest, std::abs(qGray(image.pixel(x, y)) - background));
    }
    for (int x = box.left(); x <= box.right(); ++x) {
        int stem = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (std::abs(qGray(image.pixel(x, y)) - background) * 4 > ink.Strongest * 3)
                ++stem;
        }
        ink.TallestStem = std::max(ink.TallestStem, stem);
    }
    return ink;
}

// The tallest stem of a text drawn black on white in this font.
int StemOf(const QString &text, const QFont &font)
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(4, 0, 112, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    return InkOf(image, image.rect()).TallestStem;
}

}

class RunViewTest : public QObject, public Tarnwell::Testing::App::AppStores<>
{
    Q_OBJECT

private:
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<FakeAccount> m_account;
    std::unique_ptr<TdsTestServer> m_server;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<RunViewModel> m_run;
    std::unique_ptr<QQuickWindow> m_window;

    QString ServerName() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }

    SqlTarget Login(const QString &database) const
    {
        return SqlTarget(ServerName(), database, SqlSignIn::SqlLogin, true, QStringLiteral("app"));
    }

    QString WriteScript(const QString &text, const QString &name = QStringLiteral("deploy.sql"))
    {
        return Tarnwell::Testing::WrittenFile(m_dir->filePath(name), text.toUtf8());
    }

    // The pane over a run screen of these databases and script, on screen.
    void Show(std::vector<SqlTarget> targets, std::optional<QString> script, RunOptions options = RunOptions())
    {
        const SavedList list = SavedList(QStringLiteral("Sales <b>servers</b>"))
                                   .WithDatabases(SharedList<SqlTarget>(std::move(targets)))
                                   .WithScript(std::move(script))
                                   .WithOptions(options);
        m_run = std::make_unique<RunViewModel>(*m_services, list);
        m_window = Tarnwell::Testing::App::ShowQmlWindow(
            *m_engine, HostQml, QUrl(QStringLiteral("qrc:/RunViewTestHost.qml")),
            Tarnwell::Testing::App::ObjectProperty(QStringLiteral("viewModel"), m_run.get()));
        QVERIFY(m_window);
    }

    // Items a view makes from a model are in the visual tree only.
    QList<QQuickItem *> All(const char *name, QQuickItem *within) const
    {
        return Tarnwell::Testing::App::FindAllShown(within ? within : m_window->contentItem(),
                                                    QString::fromLatin1(name));
    }

    QQuickItem *Part(const char *name, QQuickItem *within = nullptr) const
    {
        const QList<QQuickItem *> found = All(name, within);
        if (found.isEmpty())
            qWarning("No part named %s", name);
        return found.isEmpty() ? nullptr : found.first();
    }

    QList<QQuickItem *> Parts(const char *name, QQuickItem *within = nullptr) const
    {
        QList<QQuickItem *> shown;
        for (QQuickItem *item : All(name, within)) {
            if (item->isVisible())
                shown.append(item);
        }
        return shown;
    }

    bool Shows(const char *name) const
    {
        QQuickItem *part = Part(name);
        return part && part->isVisible();
    }

    QString Text(const char *name) const
    {
        QQuickItem *part = Part(name);
        return part ? part->property("text").toString() : QString();
    }

    void Click(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        Tarnwell::Testing::Click(m_window.get(), item);
    }

    void Click(const char *name) { Click(Part(name)); }

    QQuickItem *ScriptLineAt(int index) const
    {
        QQuickItem *list = Part("ScriptLines");
        QQuickItem *line = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, line), Q_ARG(int, index));
        return line;
    }

    // Whether the script line (from 0) lies inside the viewer's visible area.
    bool LineInView(int index) const
    {
        QQuickItem *list = Part("ScriptLines");
        QQuickItem *line = ScriptLineAt(index);
        if (!list || !line || !line->isVisible())
            return false;
        const QRectF box = line->mapRectToItem(list, QRectF(0, 0, line->width(), line->height()));
        return box.top() >= 0 && box.bottom() <= list->height();
    }

    void SetDark(bool dark)
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml\nimport Tarnwell.Desktop\nQtObject { Component.onCompleted: TarnwellStyles.dark = " +
                              QByteArray(dark ? "true" : "false") + " }",
                          QUrl(QStringLiteral("qrc:/SetDark.qml")));
        std::unique_ptr<QObject> setter(component.create());
        QVERIFY2(setter, qPrintable(component.errorString()));
    }

    // With TARNWELL_SCREENSHOTS set, the window is saved there for a look.
    void Screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        m_window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    void WaitUntilIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_run->IsBusy() && !m_run->CanRunCancel(), 60000);
    }

private slots:
    // The software scene graph frees a closed window's textures only at its next frame.
    void cleanupTestCase() { Tarnwell::Testing::RenderOneLastFrame(); }

    void init()
    {
        SetUpStores();
        // Yes to any confirmation; an account whose credential request waits until the
        // run is stopped.
        m_dialogs = std::make_unique<FakeDialogs>(/*unqueuedAnswer=*/true);
        m_windows = std::make_unique<FakeWindows>();
        m_account = std::make_unique<FakeAccount>(FakeAccount::Mode::WaitForStop);
        MakeServices(FanwickServices::SqlServices(*m_passwords), *m_account, *m_windows);
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
        m_server->start();
        m_passwords->Set(ServerName(), QStringLiteral("app"), SecretText::fromQString(QStringLiteral("Right-Pa55")),
                         false);
        m_engine = std::make_unique<QQmlEngine>();
        // Qt 6.4 does not look for modules at the root of the resources by itself.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }

    void cleanup()
    {
        if (m_run)
            WaitUntilIdle();
        m_window.reset();
        m_run.reset();
        m_engine.reset();
        m_server.reset();
        TearDownStores();
    }

    void emptyStates_data() { Tarnwell::Testing::App::ThemeRows(); }

    void emptyStates()
    {
        QFETCH(bool, dark);
        Show({}, std::nullopt);
        SetDark(dark);
        QCOMPARE(Text("ListTitle"), QStringLiteral("Sales <b>servers</b>"));
        QCOMPARE(Part("ListTitle")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(Text("ListDetail"), QStringLiteral("No databases yet. Add some on the left."));
        QVERIFY(Shows("NoScript"));
        QVERIFY(!Shows("ScriptName"));
        QVERIFY(Shows("ScriptEmpty"));
        QVERIFY(!Shows("ScriptLines"));
        QVERIFY(Shows("NoResults"));
        QVERIFY(!Part("RunButton")->isEnabled());
        QVERIFY(!Shows("StopButton"));
        QVERIFY(!Shows("ErrorLine"));
        QVERIFY(!Shows("SummaryLine"));
        // An empty option box shows its placeholder.
        m_run->SetAtATime(std::nullopt);
        QQuickItem *field = Part("Field", Part("AtATimeBox"));
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("4"));
        Screenshot(dark ? QStringLiteral("run-empty-dark") : QStringLiteral("run-empty-light"));

        // The empty state's button picks a script.
        m_windows->m_script = WriteScript(QStringLiteral("SELECT 1"));
        Click("EmptyOpenScriptButton");
        QTRY_VERIFY(m_run->HasScript());
        QTRY_VERIFY(Shows("ScriptLines"));
        QCOMPARE(Text("ScriptName"), QStringLiteral("deploy.sql"));
    }

    void aRunShowsEachDatabaseAndAnErrorLinkShowsItsLine_data() { Tarnwell::Testing::App::ThemeRows(); }

    void aRunShowsEachDatabaseAndAnErrorLinkShowsItsLine()
    {
        QFETCH(bool, dark);
        m_server->addBatchHandler([](const TdsBatchContext &context) -> std::optional<TdsResponse> {
            if (context.database.compare(QStringLiteral("db2"), Qt::CaseInsensitive) == 0)
                return TdsResponse()
                    .info(0, QStringLiteral("Checking <b>everything</b>"))
                    .error(208, QStringLiteral("Invalid object name '<img src=x>'."), 16, FailingLine);
            return TdsResponse().rows(
                {{TdsColumn::integer(QStringLiteral("n")), TdsColumn::nVarChar(QStringLiteral("label"), 50)},
                 {{1, QStringLiteral("<i>one</i>")}, {2, nullptr}}});
        });
        Show({Login(QStringLiteral("db1")), Login(QStringLiteral("db2"))}, WriteScript(LongScript()));
        SetDark(dark);
        QCOMPARE(Text("ScriptName"), QStringLiteral("deploy.sql"));
        QCOMPARE(Text("ListDetail"), QStringLiteral("2 databases on 1 server"));
        QCOMPARE(Part("ScriptLines")->property("count").toInt(), ScriptLength);
        QVERIFY(!LineInView(FailingLine - 1));

        Click("RunButton");
        WaitUntilIdle();
        QVERIFY2(!m_run->Error(), qPrintable(m_run->ErrorText()));
        QTRY_COMPARE(Parts("Database").size(), 2);
        QVERIFY(Shows("SummaryLine"));
        QCOMPARE(Text("SummaryLine"), m_run->SummaryText());
        QVERIFY(!Shows("NoResults"));

        // The failed database is selected and opens on its messages, plain text throughout.
        QCOMPARE(Text("DetailName"), QStringLiteral("db2"));
        QCOMPARE(Part("DetailTabs")->property("currentIndex").toInt(), 0);
        QTRY_VERIFY(!Parts("Message").isEmpty());
        QList<QQuickItem *> texts = Parts("MessageText");
        QVERIFY(texts.size() >= 2);
        for (QQuickItem *text : texts)
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(texts[0]->property("text").toString(), QStringLiteral("Checking <b>everything</b>"));
        QVERIFY(texts[1]->property("text").toString().contains(QStringLiteral("<img src=x>")));
        const QList<QQuickItem *> tags = Parts("StateTag");
        QVERIFY(tags.size() >= 3);

        // The line's link scrolls the script to the failed line, which is marked.
        const QList<QQuickItem *> links = Parts("LineLink");
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0]->property("text").toString(), QStringLiteral("Line %1").arg(FailingLine));
        Click(links[0]);
        QTRY_VERIFY(LineInView(FailingLine - 1));
        QVERIFY(ScriptLineAt(FailingLine - 1)->property("isError").toBool());
        // Only the failed line is marked; the first line is no longer made when far away.
        QQuickItem *first = ScriptLineAt(0);
        QVERIFY(!first || !first->property("isError").toBool());
        Screenshot(dark ? QStringLiteral("run-messages-dark") : QStringLiteral("run-messages-light"));

        // Scrolled away and asked again for the same line: it scrolls again.
        QMetaObject::invokeMethod(Part("ScriptLines"), "positionViewAtBeginning");
        QTRY_VERIFY(!LineInView(FailingLine - 1));
        Click(Parts("LineLink")[0]);
        QTRY_VERIFY(LineInView(FailingLine - 1));

        // The first database's rows, on its results tab; a null shows italic and faint.
        Click(Parts("Database")[0]);
        QTRY_COMPARE(Text("DetailName"), QStringLiteral("db1"));
        QCOMPARE(Part("DetailTabs")->property("currentIndex").toInt(), 1);
        QTRY_VERIFY(Shows("ResultGrid"));
        // The header and both rows, each line one drawn item that keeps its cells' texts.
        QTRY_VERIFY(Parts("CellLine", Part("ResultGrid")).size() >= 3);
        QStringList cells;
        QQuickItem *nullLine = nullptr;
        int nullIndex = -1;
        QQuickItem *textLine = nullptr;
        int textIndex = -1;
        for (QQuickItem *line : Parts("CellLine", Part("ResultGrid"))) {
            QCOMPARE(line->property("textFormat").toInt(), int(Qt::PlainText));
            const QStringList texts = line->property("texts").toStringList();
            const QVariantList nulls = line->property("nulls").toList();
            QCOMPARE(nulls.size(), texts.size());
            for (int i = 0; i < texts.size(); ++i) {
                cells << texts[i];
                if (nulls[i].toBool()) {
                    QCOMPARE(texts[i], QStringLiteral("NULL"));
                    nullLine = line;
                    nullIndex = i;
                } else if (texts[i] == QStringLiteral("<i>one</i>")) {
                    textLine = line;
                    textIndex = i;
                }
            }
        }
        QVERIFY2(cells.contains(QStringLiteral("<i>one</i>")), qPrintable(cells.join('|')));
        QVERIFY(cells.contains(QStringLiteral("label")));
        QVERIFY(nullLine);
        QVERIFY(textLine);
        // A markup-like value is drawn as it is, tags and all.
        QString shown;
        QMetaObject::invokeMethod(textLine, "shownText", Q_RETURN_ARG(QString, shown), Q_ARG(int, textIndex));
        QCOMPARE(shown, QStringLiteral("<i>one</i>"));

        // The null in the null style (italic, opacity 0.6), the value beside it not.
        qreal opacity = 0;
        QFont font;
        QMetaObject::invokeMethod(nullLine, "cellOpacity", Q_RETURN_ARG(qreal, opacity), Q_ARG(int, nullIndex));
        QMetaObject::invokeMethod(nullLine, "cellFont", Q_RETURN_ARG(QFont, font), Q_ARG(int, nullIndex));
        QCOMPARE(opacity, 0.6);
        QVERIFY(font.italic());
        QFont uprightFont = font;
        uprightFont.setItalic(false);
        QMetaObject::invokeMethod(textLine, "cellOpacity", Q_RETURN_ARG(qreal, opacity), Q_ARG(int, textIndex));
        QMetaObject::invokeMethod(textLine, "cellFont", Q_RETURN_ARG(QFont, font), Q_ARG(int, textIndex));
        QCOMPARE(opacity, 1.0);
        QVERIFY(!font.italic());

        // And so it shows on screen: the null's ink is fainter than its neighbour's, and
        // its stems are as short as slanted "NULL" draws them, not as tall as upright.
        const QImage screen = m_window->grabWindow();
        const auto boxOf = [&screen](QQuickItem *line, int index) {
            QRectF cell;
            QMetaObject::invokeMethod(line, "cellRect", Q_RETURN_ARG(QRectF, cell), Q_ARG(int, index));
            const qreal scale = screen.devicePixelRatio();
            const QRectF scene = line->mapRectToScene(cell.adjusted(1, 1, -2, -2));
            return QRectF(scene.topLeft() * scale, scene.size() * scale).toAlignedRect();
        };
        const Ink nullInk = InkOf(screen, boxOf(nullLine, nullIndex));
        const Ink textInk = InkOf(screen, boxOf(textLine, textIndex));
        QVERIFY2(nullInk.Strongest > 0 && nullInk.Strongest * 10 < textInk.Strongest * 8,
                 qPrintable(QStringLiteral("null ink %1, value ink %2").arg(nullInk.Strongest).arg(textInk.Strongest)));
        QFont italicFont = uprightFont;
        italicFont.setItalic(true);
        const int uprightStem = StemOf(QStringLiteral("NULL"), uprightFont);
        const int italicStem = StemOf(QStringLiteral("NULL"), italicFont);
        QVERIFY2(italicStem < uprightStem && std::abs(nullInk.TallestStem - italicStem) < std::abs(nullInk.TallestStem - uprightStem),
                 qPrintable(QStringLiteral("null stem %1, italic %2, upright %3")
                                .arg(nullInk.TallestStem).arg(italicStem).arg(uprightStem)));
        // The pointer over a cell shows its whole text in a tooltip, as plain text.
        const QPointF over = QRectF(boxOf(textLine, textIndex)).center() / screen.devicePixelRatio();
        QTest::mouseMove(m_window.get(), over.toPoint());
        QQuickItem *tipLoader = nullptr;
        for (QQuickItem *loader : All("CellTip", textLine->parentItem())) {
            if (loader->property("active").toBool())
                tipLoader = loader;
        }
        QVERIFY(tipLoader);
        QObject *tip = nullptr;
        QTRY_VERIFY((tip = tipLoader->property("item").value<QObject *>()) && tip->property("visible").toBool());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("<i>one</i>"));
        QCOMPARE(tip->property("contentItem").value<QQuickItem *>()->property("textFormat").toInt(), int(Qt::PlainText));
        Screenshot(dark ? QStringLiteral("run-results-dark") : QStringLiteral("run-results-light"));

        // Each database keeps its own tab.
        Click("MessagesTab");
        QTRY_COMPARE(m_run->Results()[0]->Tab(), 0);
        Click(Parts("Database")[1]);
        QTRY_COMPARE(Text("DetailName"), QStringLiteral("db2"));
        QCOMPARE(Part("DetailTabs")->property("currentIndex").toInt(), 0);
    }

    void oddOutcomesShowWithoutError()
    {
        // db1 returns nothing, db2 thousands of messages, db3 an error without a line.
        m_server->addBatchHandler([](const TdsBatchContext &context) -> std::optional<TdsResponse> {
            if (context.database.compare(QStringLiteral("db2"), Qt::CaseInsensitive) == 0) {
                TdsResponse many;
                for (int i = 0; i < 3000; ++i)
                    many.info(0, QStringLiteral("Progress note %1").arg(i + 1));
                return many;
            }
            if (context.database.compare(QStringLiteral("db3"), Qt::CaseInsensitive) == 0)
                return TdsResponse().error(50000, QStringLiteral("Raised without a line."), 16, 0);
            return TdsResponse().done();
        });
        // In the program's own font a name's width is fractional ("Shop2" is 37.3 wide).
        const QFont before = QGuiApplication::font();
        const auto restore = qScopeGuard([&before] { QGuiApplication::setFont(before); });
        QFont inter = before;
        inter.setFamilies({QStringLiteral("Inter")});
        QGuiApplication::setFont(inter);
        Show({Login(QStringLiteral("db1")), Login(QStringLiteral("db2")), Login(QStringLiteral("db3")),
              Login(QStringLiteral("Shop2"))},
             WriteScript(QStringLiteral("EXEC dbo.Check")));
        Click("RunButton");
        WaitUntilIdle();
        QVERIFY2(!m_run->Error(), qPrintable(m_run->ErrorText()));
        QTRY_COMPARE(Parts("Database").size(), 4);
        // Short names show whole: the name keeps its own width however the row's layout
        // rounds it.
        for (QQuickItem *name : Parts("DatabaseName"))
            QVERIFY2(!name->property("truncated").toBool(), qPrintable(name->property("text").toString()));

        // The failed one first: its error shows as text, with no link.
        QCOMPARE(Text("DetailName"), QStringLiteral("db3"));
        QTRY_VERIFY(!Parts("MessageText").isEmpty());
        QVERIFY(Parts("LineLink").isEmpty());
        QVERIFY(Parts("MessageText")[0]->property("text").toString().contains(QStringLiteral("Raised without a line.")));

        // Thousands of messages: the kept ones and the note of the rest, in a list that
        // makes only what is in view.
        Click(Parts("Database")[1]);
        QTRY_COMPARE(Text("DetailName"), QStringLiteral("db2"));
        QCOMPARE(Text("MessagesTab"), QStringLiteral("Messages (%1)").arg(QLocale().toString(1001)));
        QTRY_VERIFY(!Parts("Message").isEmpty());
        QVERIFY(Parts("Message").size() < 200);

        // No result sets: the results tab says so.
        Click(Parts("Database")[0]);
        QTRY_COMPARE(Text("DetailName"), QStringLiteral("db1"));
        Click("ResultsTab");
        QTRY_VERIFY(Shows("NoRows"));
        QVERIFY(!Shows("ResultGrid"));
    }

    void progressAndStopMidRun()
    {
        m_server->addBatch(QStringLiteral("SELECT 1"),
                           TdsResponse().waitForAttention().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{1}}}));
        Show({Login(QStringLiteral("db1")), Login(QStringLiteral("db2")), Login(QStringLiteral("db3"))},
             WriteScript(QStringLiteral("SELECT 1")), RunOptions().WithAtATime(1));
        QVERIFY(!Shows("StopButton"));
        Click("RunButton");
        QTRY_VERIFY(Shows("StopButton"));
        QVERIFY(!Part("Options")->isEnabled());
        QVERIFY(!Part("RunButton")->isEnabled());
        QVERIFY(!Part("OpenScriptButton")->isEnabled());
        QVERIFY(!Part("SaveCsvButton")->isEnabled());
        QVERIFY(Part("EditScriptButton")->isEnabled());
        QVERIFY(Shows("BusyNote"));
        QTRY_COMPARE(Text("BusyNote"), QStringLiteral("Running db1 on ") + ServerName());
        Screenshot(QStringLiteral("run-busy"));

        // Stopped while the first database's batch runs on the server.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->batchTexts().count(QStringLiteral("SELECT 1")), 1, 20000);
        Click("StopButton");
        WaitUntilIdle();
        QVERIFY(!Shows("StopButton"));
        QVERIFY(Part("Options")->isEnabled());
        QVERIFY(!Shows("BusyNote"));
        QTRY_COMPARE(Parts("Database").size(), 3);
        QStringList states;
        for (QQuickItem *tag : Parts("StateTag", Part("Databases")))
            states << tag->property("text").toString();
        QCOMPARE(states, (QStringList{QStringLiteral("stopped"), QStringLiteral("not run"), QStringLiteral("not run")}));
        QCOMPARE(m_server->batchTexts().count(QStringLiteral("SELECT 1")), 1);
    }

    void optionsAndCsvExport()
    {
        m_server->addBatch(QStringLiteral("SELECT 1"),
                           TdsResponse().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{1}}}));
        Show({Login(QStringLiteral("db1"))}, WriteScript(QStringLiteral("SELECT 1")));
        QVERIFY(!Part("SaveCsvButton")->isEnabled());

        // The options go to the view model and are saved with the list.
        Click("TransactionBox");
        QTRY_VERIFY(m_run->TransactionPerDatabase());
        Click(Part("Field", Part("AtATimeBox")));
        QTest::keyClick(m_window.get(), Qt::Key_Up);
        QTRY_COMPARE(m_run->AtATime(), std::optional<double>(5));
        QCOMPARE(m_lists->Lists()[0].Options().AtATime(), 5);
        QVERIFY(m_lists->Lists()[0].Options().TransactionPerDatabase());

        Click("RunButton");
        WaitUntilIdle();
        QTRY_VERIFY(Part("SaveCsvButton")->isEnabled());
        const QString folder = m_dir->filePath(QStringLiteral("csv"));
        m_windows->m_folder = folder;
        Click("SaveCsvButton");
        QTRY_VERIFY(m_run->Message().has_value());
        QCOMPARE(Text("MessageLine"), QStringLiteral("Saved 1 CSV file to %1.").arg(folder));
        QVERIFY(Shows("MessageLine"));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    }

    void aWideGridScrollsSideways()
    {
        // Twelve columns of long texts, each at the widest a column gets: far wider than
        // the pane, so the grid scrolls sideways.
        constexpr int Columns = 12;
        Tarnwell::Testing::TdsResultSet set;
        Tarnwell::Testing::TdsRow row;
        for (int column = 1; column <= Columns; ++column) {
            set.columns.append(TdsColumn::nVarChar(QStringLiteral("c%1").arg(column), 80));
            row.append(QStringLiteral("value of column %1, long enough to be cut short").arg(column));
        }
        set.rows = {row};
        m_server->addBatch(QStringLiteral("SELECT wide"), TdsResponse().rows(set));
        Show({Login(QStringLiteral("db1"))}, WriteScript(QStringLiteral("SELECT wide")));
        Click("RunButton");
        WaitUntilIdle();
        QTRY_VERIFY(Shows("ResultGrid"));
        QQuickItem *grid = Part("ResultGrid");
        QTRY_VERIFY(Parts("CellLine", grid).size() >= 2);
        const double columnWidth = 280;
        QVERIFY(grid->property("contentWidth").toDouble() >= Columns * columnWidth);

        // Scrolled so that the sixth column starts just left of the grid's edge.
        grid->setProperty("contentX", 5 * columnWidth + 10);
        QQuickItem *line = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *candidate : Parts("CellLine", grid)) {
                if (!candidate->property("nulls").toList().isEmpty()
                    && candidate->property("texts").toStringList().value(0).startsWith(QStringLiteral("value")))
                    line = candidate;
            }
            return line != nullptr;
        }());
        QRectF sixth;
        QMetaObject::invokeMethod(line, "cellRect", Q_RETURN_ARG(QRectF, sixth), Q_ARG(int, 5));
        const QRectF onScreen = line->mapRectToScene(sixth);
        QCOMPARE(onScreen.left(), grid->mapToScene(QPointF(0, 0)).x() - 10);

        // The seventh column, wholly in view, is drawn there and names its text under the
        // pointer.
        QRectF seventh;
        QMetaObject::invokeMethod(line, "cellRect", Q_RETURN_ARG(QRectF, seventh), Q_ARG(int, 6));
        const QRectF box = line->mapRectToScene(seventh);
        const QImage screen = m_window->grabWindow();
        const qreal scale = screen.devicePixelRatio();
        const QRect pixels = QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect().adjusted(1, 1, -2, -2);
        QVERIFY(InkOf(screen, pixels).Strongest > 100);
        QTest::mouseMove(m_window.get(), box.center().toPoint());
        QObject *tip = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *loader : All("CellTip", line->parentItem())) {
                if (loader->property("active").toBool())
                    tip = loader->property("item").value<QObject *>();
            }
            return tip && tip->property("visible").toBool();
        }());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("value of column 7, long enough to be cut short"));
        Screenshot(QStringLiteral("run-grid-sideways"));
    }

    void editScriptShowsWhyAFolderOpened()
    {
        Show({Login(QStringLiteral("db1"))}, WriteScript(QStringLiteral("SELECT 1"), QStringLiteral("run.desktop")));
        Click("EditScriptButton");
        QTRY_COMPARE(m_windows->m_opened, QStringList{m_dir->path()});
        QCOMPARE(Text("MessageLine"), QStringLiteral("run.desktop is not a .sql file, so its folder is shown instead."));
    }
};

TARNWELL_GUI_TEST_MAIN(RunViewTest)
#include "RunViewTest.moc"
