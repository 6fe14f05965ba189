#pragma once

#include <QCoroTask>
#include <QVariant>

class QWindow;

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Desktop::Views {

class WindowHost;

// Opens the settings dialog: a SettingsDialog over a new SettingsViewModel of the store,
// modal over its owner, through the app's window host.
class SettingsDialogPresenter
{
public:
    SettingsDialogPresenter() = delete;

    // Completes once the dialog has closed, with true after a save, false after Cancel
    // and nothing (an invalid QVariant) when it was closed from its title bar. The store
    // and the host must outlive the dialog.
    static QCoro::Task<QVariant> ShowAsync(WindowHost &host, Settings::SettingsStore &store, QWindow *owner,
                                           bool showRulesFile = false);
};

}
