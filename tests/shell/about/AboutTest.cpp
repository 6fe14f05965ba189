#include "TarnwellConfig.h"
#include "core/TarnwellLinks.h"
#include "shell/about/AboutViewModel.h"
#include "shell/views/QmlTestSupport.h"
#include "shell/views/WindowHost.h"
#include "shell/views/about/AboutWindow.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using Tarnwell::Core::TarnwellLinks;
using Tarnwell::Desktop::About::AboutViewModel;
using Tarnwell::Desktop::Views::AboutWindow;
using Tarnwell::Desktop::Views::WindowHost;
using Tarnwell::Testing::Started;

namespace {

QString text(QQuickWindow *window, const char *name)
{
    auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

}

class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    void versionLines_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("subject");
        QTest::newRow("three parts") << QStringLiteral("1.4.2") << QStringLiteral("Version 1.4.2")
                                     << QStringLiteral("Fanwick 1.4.2");
        QTest::newRow("two parts") << QStringLiteral("2.1") << QStringLiteral("Version 2.1.0")
                                   << QStringLiteral("Fanwick 2.1.0");
        QTest::newRow("four parts") << QStringLiteral("3.0.7.19") << QStringLiteral("Version 3.0.7")
                                    << QStringLiteral("Fanwick 3.0.7");
        QTest::newRow("none") << QString() << QStringLiteral("Version unknown") << QStringLiteral("Fanwick ");
        QTest::newRow("not a version") << QStringLiteral("dev") << QStringLiteral("Version unknown")
                                       << QStringLiteral("Fanwick ");
    }

    void versionLines()
    {
        QFETCH(QString, version);
        QFETCH(QString, line);
        QFETCH(QString, subject);
        AboutViewModel about(QStringLiteral("Fanwick"), QStringLiteral("A note."), version, nullptr);
        QCOMPARE(about.VersionText(), line);
        QCOMPARE(about.SupportLink(), QUrl(TarnwellLinks::SupportMail(subject)));
    }

    void titleAndLinks()
    {
        QList<QUrl> opened;
        AboutViewModel about(QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("Runs one script on many databases."),
                             QStringLiteral("1.0.0"), [&](const QUrl &link) {
                                 opened.append(link);
                                 return true;
                             });
        QCOMPARE(about.Title(), QStringLiteral("About Tarnwell SQL Fanwick"));
        QCOMPARE(about.WebsiteLink(), QUrl(QString::fromUtf8(Tarnwell::Config::WebsiteUrl)));
        QCOMPARE(about.WebsiteText(), QUrl(QString::fromUtf8(Tarnwell::Config::WebsiteUrl)).host());
        QVERIFY(!about.WebsiteText().isEmpty());
        QCOMPARE(about.SupportText(), QString::fromUtf8(Tarnwell::Config::SupportMail));
        QCOMPARE(about.SupportLink().toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:") + QString::fromUtf8(Tarnwell::Config::SupportMail) +
                     QStringLiteral("?subject=Tarnwell%20SQL%20Fanwick%201.0.0"));
        about.openWebsite();
        about.openSupport();
        QCOMPARE(opened, (QList<QUrl>{about.WebsiteLink(), about.SupportLink()}));
    }

    void theWindowShowsTheModel()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        QWindow main;
        main.setGeometry(0, 0, 900, 700);
        main.show();
        QList<QUrl> opened;
        AboutViewModel about(QStringLiteral("Fanwick"), QStringLiteral("Runs one script on many databases."),
                             QString(), [&](const QUrl &link) {
                                 opened.append(link);
                                 return true;
                             });
        std::unique_ptr<QQuickWindow> created = host.CreateWindow(
            QStringLiteral("AboutWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&about)}});
        QPointer<QQuickWindow> window(created.get());
        Started<QVariant> shown(host.ShowModalAsync(std::move(created), &main));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        QCOMPARE(window->title(), QStringLiteral("About Fanwick"));
        QCOMPARE(window->width(), 480);
        QCOMPARE(text(window, "NameText"), QStringLiteral("Fanwick"));
        QCOMPARE(QQmlProperty::read(window->findChild<QQuickItem *>(QStringLiteral("NameText")),
                                    QStringLiteral("font.pixelSize"))
                     .toInt(),
                 20);
        QCOMPARE(text(window, "VersionText"), QStringLiteral("Version unknown"));
        QCOMPARE(text(window, "NoteText"), QStringLiteral("Runs one script on many databases."));
        QCOMPARE(text(window, "WebsiteLink"), about.WebsiteText());
        QCOMPARE(text(window, "SupportLink"), about.SupportText());

        auto *support = window->findChild<QQuickItem *>(QStringLiteral("SupportLink"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          support->mapToScene(QPointF(support->width() / 2, support->height() / 2)).toPoint());
        auto *website = window->findChild<QQuickItem *>(QStringLiteral("WebsiteLink"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          website->mapToScene(QPointF(website->width() / 2, website->height() / 2)).toPoint());
        QCOMPARE(opened, (QList<QUrl>{about.SupportLink(), about.WebsiteLink()}));
        QCOMPARE(about.SupportLink().toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:") + QString::fromUtf8(Tarnwell::Config::SupportMail) +
                     QStringLiteral("?subject=Fanwick"));

        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(shown.wait());
        QTRY_VERIFY(!window);
    }

    void escapeAndCloseEndTheDialog_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Close") << false;
    }

    void escapeAndCloseEndTheDialog()
    {
        QFETCH(bool, escape);
        QQmlEngine engine;
        WindowHost host(engine);
        QWindow main;
        main.setGeometry(0, 0, 900, 700);
        main.show();
        QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
        Started<bool> shown([&]() -> QCoro::Task<bool> {
            co_await AboutWindow::ShowAsync(host, QStringLiteral("Fanwick"), QStringLiteral("Note"), &main);
            co_return true;
        }());
        auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::modalWindow());
        QVERIFY(window);
        QCOMPARE(window->transientParent(), &main);
        QCOMPARE(text(window, "VersionText"), QStringLiteral("Version 4.5.6"));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (escape) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            auto *close = window->findChild<QQuickItem *>(QStringLiteral("CloseButton"));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        }
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
    }
};

TARNWELL_GUI_TEST_MAIN(AboutTest)
#include "AboutTest.moc"
