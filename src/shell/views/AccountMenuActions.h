#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Views {

// What the account menu does beyond its view model's commands, for its QML: the update
// dialog, and the settings dialog for the host that handles the menu's settingsClick.
// Each starts its work and returns at once; the dialogs open over the top-level window
// holding the given item, through the app's WindowHost, and a failure reaches the
// screen's unhandled-error path.
class AccountMenuActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AccountMenuActions(QObject *parent = nullptr);

    // The "Check for updates..." item: nothing when the item is in no window.
    Q_INVOKABLE void checkForUpdates(QQuickItem *item);
    // Opens the settings dialog for the settings store behind the account view model
    // (the `viewModel` of an AccountMenu); nothing when the item is in no window.
    Q_INVOKABLE void openSettings(QQuickItem *item, QObject *accountViewModel);
};

}
