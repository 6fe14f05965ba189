#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Fanwick::Desktop::Views {

// What the main window does beyond its view model's commands: the settings and About
// dialogs, modal over the window holding the given item, and the help page in the
// default browser. Each starts its work and returns at once; nothing is caught here, so
// a failure reaches the screen's unhandled-error path.
class MainWindowActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr const char16_t *ApplicationName = u"Tarnwell SQL Fanwick";
    static constexpr const char16_t *AboutNote =
        u"Tarnwell signs in as you: your Tarnwell account for Azure SQL, or your Windows account for SQL Server on "
        u"your network. A SQL login's password is kept only in the system's secure store, and only if you ask.";
    static constexpr const char16_t *HelpKey = u"fanwick";

    explicit MainWindowActions(QObject *parent = nullptr);

    // The settings dialog over the main view model's CreateSettings.
    Q_INVOKABLE void openSettings(QQuickItem *item, QObject *mainViewModel);
    Q_INVOKABLE void openAbout(QQuickItem *item);
    // Its outcome (opened or not) is not used.
    Q_INVOKABLE void openHelp();
};

}
