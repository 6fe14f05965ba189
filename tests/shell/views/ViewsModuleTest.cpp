#include "support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QColor>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)

class ViewsModuleTest : public QObject
{
    Q_OBJECT

private slots:
    void moduleLoadsThroughAnEngine()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarnwell.Desktop\n"
                          "Item { property color muted: TarnwellStyles.mutedText }",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QCOMPARE(item->property("muted").value<QColor>(), QColor::fromRgba(0x99000000));
    }
};

TARNWELL_GUI_TEST_MAIN(ViewsModuleTest)
#include "ViewsModuleTest.moc"
