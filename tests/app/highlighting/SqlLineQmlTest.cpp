#include "app/highlighting/SqlTokens.h"
#include "support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

using namespace Tarnwell::Fanwick::Desktop::Highlighting;

// A highlighted line as QML bindings read it.
class SqlLineQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void qmlReadsALine()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
QtObject {
    property var line
    readonly property string text: line ? line.text : ""
    readonly property int count: line ? line.pieceCount : -1
    readonly property string firstClass: line && line.pieceCount > 0 ? line.pieces[0].styleClass : ""
    readonly property string firstText: line && line.pieceCount > 0 ? line.pieces[0].text : ""
    readonly property string rich: line ? line.richText({ keyword: "#ff0000ff", string: Qt.rgba(1, 0, 0, 1) }) : ""
}
)",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));

        const SqlLine line = SqlTokens::Lines(QStringLiteral("select 'a<b'")).first();
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("line"), QVariant::fromValue(line)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), QStringLiteral("select 'a<b'"));
        QCOMPARE(object->property("count").toInt(), 3);
        QCOMPARE(object->property("firstClass").toString(), QStringLiteral("keyword"));
        QCOMPARE(object->property("firstText").toString(), QStringLiteral("select"));
        QCOMPARE(object->property("rich").toString(),
                 QStringLiteral("<span style=\"white-space:pre\"><span style=\"color:#0000ff\">select</span> "
                                "<span style=\"color:#ff0000\">'a&lt;b'</span></span>"));

        object->setProperty("line", QVariant());
        QCOMPARE(object->property("text").toString(), QString());
        QCOMPARE(object->property("rich").toString(), QString());
    }
};

TARNWELL_GUI_TEST_MAIN(SqlLineQmlTest)
#include "SqlLineQmlTest.moc"
