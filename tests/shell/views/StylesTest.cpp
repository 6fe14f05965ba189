#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <memory>

namespace {

// An engine of its own per test, so a theme one test sets stays there. Qt 6.4 does not
// look for modules at the root of the resources by itself.
class ModuleEngine : public QQmlEngine
{
public:
    ModuleEngine() { addImportPath(QStringLiteral("qrc:/")); }
};

// Creates a QML object from text that imports the module; fails the test on errors.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tarnwell.Desktop\n" + qml,
                      QUrl(QStringLiteral("qrc:/StylesTest.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

QColor colour(QObject *object, const char *property)
{
    return QQmlProperty::read(object, QString::fromLatin1(property)).value<QColor>();
}

void setDark(QQmlEngine &engine, bool dark)
{
    QQmlComponent component(&engine);
    component.setData("import Tarnwell.Desktop\nimport QtQml\nQtObject { Component.onCompleted: TarnwellStyles.dark = " +
                          QByteArray(dark ? "true" : "false") + " }",
                      QUrl(QStringLiteral("qrc:/SetDark.qml")));
    std::unique_ptr<QObject> setter(component.create());
    QVERIFY2(setter, qPrintable(component.errorString()));
}

}

class StylesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Software rendering, so icons can be read back without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void smallButtonIsExactly58WideWhateverItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("OK");
        QTest::newRow("long") << QStringLiteral("A much longer caption than fits");
    }

    void smallButtonIsExactly58WideWhateverItsText()
    {
        QFETCH(QString, text);
        ModuleEngine engine;
        auto button = create(engine, "SmallButton {}");
        QVERIFY(button);
        button->setProperty("text", text);
        QCOMPARE(button->property("width").toReal(), 58.0);
        QCOMPARE(button->property("implicitWidth").toReal(), 58.0);
        QCOMPARE(QQmlProperty::read(button.get(), QStringLiteral("contentItem.horizontalAlignment")).toInt(),
                 int(Qt::AlignHCenter));
    }

    void tagVariantsHaveTheirColours_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("text");
        const QColor plainFill = QColor::fromRgba(0x33000000);
        const QColor plainText = QColor::fromRgba(0xE4000000);
        const QColor amber = QColor::fromRgba(0xFFD9A300);
        const QColor green = QColor::fromRgba(0xFF2E9E4F);
        const QColor red = QColor::fromRgba(0xFFD64545);
        QTest::newRow("plain") << QString() << plainFill << plainText;
        QTest::newRow("unknown") << QStringLiteral("other") << plainFill << plainText;
        QTest::newRow("warn") << QStringLiteral("warn") << amber << QColor(Qt::black);
        QTest::newRow("differs") << QStringLiteral("differs") << amber << QColor(Qt::black);
        QTest::newRow("source") << QStringLiteral("source") << green << QColor(Qt::white);
        QTest::newRow("target") << QStringLiteral("target") << red << QColor(Qt::white);
        QTest::newRow("failed") << QStringLiteral("failed") << red << QColor(Qt::white);
    }

    void tagVariantsHaveTheirColours()
    {
        QFETCH(QString, variant);
        QFETCH(QColor, fill);
        QFETCH(QColor, text);
        ModuleEngine engine;
        auto tag = create(engine, "TagBorder { text: \"Failed\" }");
        QVERIFY(tag);
        tag->setProperty("variant", variant);
        QCOMPARE(colour(tag.get(), "background.color"), fill);
        const auto labels = tag->findChildren<QQuickItem *>();
        QQuickItem *label = nullptr;
        for (QQuickItem *item : labels) {
            if (item->property("text").toString() == QStringLiteral("Failed"))
                label = item;
        }
        QVERIFY(label);
        QCOMPARE(label->property("color").value<QColor>(), text);
        QCOMPARE(QQmlProperty::read(label, QStringLiteral("font.pixelSize")).toInt(), 11);
    }

    void themeSwitchRecoloursThemeColoursOnly()
    {
        ModuleEngine engine;
        auto header = create(engine, "HeaderBorder {}");
        auto muted = create(engine, "MutedText { text: \"x\" }");
        auto error = create(engine, "ErrorLabel { text: \"x\" }");
        auto plainTag = create(engine, "TagBorder {}");
        auto failedTag = create(engine, "TagBorder { variant: \"failed\" }");
        QVERIFY(header && muted && error && plainTag && failedTag);
        QCOMPARE(colour(header.get(), "background.color"), QColor::fromRgba(0xFFF2F2F2));
        QCOMPARE(colour(muted.get(), "color"), QColor::fromRgba(0x99000000));

        setDark(engine, true);
        QCOMPARE(colour(header.get(), "background.color"), QColor::fromRgba(0xFF2B2B2B));
        QCOMPARE(colour(muted.get(), "color"), QColor::fromRgba(0x99FFFFFF));
        QCOMPARE(colour(error.get(), "color"), QColor::fromRgba(0xFFFF99A4));
        QCOMPARE(colour(plainTag.get(), "background.color"), QColor::fromRgba(0x33FFFFFF));
        QCOMPARE(colour(failedTag.get(), "background.color"), QColor::fromRgba(0xFFD64545));

        setDark(engine, false);
        QCOMPARE(colour(error.get(), "color"), QColor::fromRgba(0xFFC42B1C));
    }

    void barButtonsAreAsLowAsTheirContent()
    {
        ModuleEngine engine;
        auto bar = create(engine, "BarButton { checkable: true; iconPath: TarnwellStyles.iconAssistant }");
        auto plain = create(engine, "Button { checkable: true; text: \"A\" }");
        QVERIFY(bar && plain);
        const qreal content = QQmlProperty::read(bar.get(), QStringLiteral("implicitContentHeight")).toReal();
        QCOMPARE(bar->property("implicitHeight").toReal(), content + 2);
        QCOMPARE(content, 14.0);
        QVERIFY(plain->property("implicitHeight").toReal() > bar->property("implicitHeight").toReal());
        QCOMPARE(QQmlProperty::read(bar.get(), QStringLiteral("font.pixelSize")).toInt(), 12);

        auto icon = create(engine, "IconButton { iconPath: TarnwellStyles.iconCopy }");
        QVERIFY(icon);
        QCOMPARE(icon->property("implicitWidth").toReal(), 24.0);
        QCOMPARE(icon->property("implicitHeight").toReal(), 24.0);
    }

    void valueTextUsesAnInstalledMonospaceFamily()
    {
        ModuleEngine engine;
        auto value = create(engine, "ValueText { text: \"42\" }");
        QVERIFY(value);
        const QString family = QQmlProperty::read(value.get(), QStringLiteral("font.family")).toString();
        QVERIFY2(QStringList({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                              QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")})
                     .contains(family),
                 qPrintable(family));
    }

    void iconsDrawTheirPaths_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QList<QPoint>>("filled");
        QTest::addColumn<QList<QPoint>>("empty");
        // Points on the 24 by 24 grid, away from every edge.
        QTest::newRow("assistant") << QStringLiteral("iconAssistant") << QList<QPoint>{{12, 11}, {19, 18}}
                                   << QList<QPoint>{{3, 3}, {20, 4}};
        QTest::newRow("image") << QStringLiteral("iconImage") << QList<QPoint>{{4, 12}, {10, 15}}
                               << QList<QPoint>{{12, 8}, {1, 1}};
        QTest::newRow("copy") << QStringLiteral("iconCopy") << QList<QPoint>{{4, 14}, {20, 10}}
                              << QList<QPoint>{{10, 14}, {22, 22}};
        QTest::newRow("clear") << QStringLiteral("iconClear") << QList<QPoint>{{12, 4}, {12, 14}}
                               << QList<QPoint>{{9, 14}, {1, 12}};
        // The knob over a slider bar is filled: the non-zero rule.
        QTest::newRow("settings") << QStringLiteral("iconSettings") << QList<QPoint>{{8, 7}, {20, 12}, {15, 12}}
                                  << QList<QPoint>{{12, 4}, {1, 21}};
        QTest::newRow("pop out") << QStringLiteral("iconPopOut") << QList<QPoint>{{5, 12}, {19, 5}}
                                 << QList<QPoint>{{12, 16}, {22, 22}};
        QTest::newRow("dock") << QStringLiteral("iconDock") << QList<QPoint>{{4, 12}, {17, 12}}
                              << QList<QPoint>{{9, 12}, {12, 2}};
    }

    void iconsDrawTheirPaths()
    {
        QFETCH(QString, icon);
        QFETCH(QList<QPoint>, filled);
        QFETCH(QList<QPoint>, empty);
        ModuleEngine engine;
        std::unique_ptr<QObject> object = create(
            engine, "Window { width: 48; height: 48; color: \"white\"\n"
                    "PathIcon { anchors.fill: parent; color: \"black\"; path: TarnwellStyles." +
                        icon.toLatin1() + " } }");
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage image = window->grabWindow();
        QCOMPARE(image.size(), QSize(48, 48));
        // Two pixels per grid unit; the pixel in the middle of the unit.
        const auto at = [&](QPoint point) { return QColor(image.pixel(point.x() * 2 + 1, point.y() * 2 + 1)); };
        for (QPoint point : filled)
            QVERIFY2(at(point).lightness() < 80, qPrintable(QStringLiteral("(%1,%2) not filled").arg(point.x()).arg(point.y())));
        for (QPoint point : empty)
            QVERIFY2(at(point).lightness() > 200, qPrintable(QStringLiteral("(%1,%2) filled").arg(point.x()).arg(point.y())));
    }
};

TARNWELL_GUI_TEST_MAIN(StylesTest)
#include "StylesTest.moc"
