#include "TarnwellConfig.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QUrl>

// The shell's and the tool's QML modules are linked in statically.
Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("TarnwellSqlFanwick"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(Tarnwell::Config::ProductTitle));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(Tarnwell::Config::Version));

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules at the root of the resources by itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("productTitle"),
                                             QString::fromUtf8(Tarnwell::Config::ProductTitle));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/Main.qml")));
    return QGuiApplication::exec();
}
