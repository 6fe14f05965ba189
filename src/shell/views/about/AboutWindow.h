#pragma once

#include <QCoroTask>
#include <QString>
#include <QWindow>

namespace Tarnwell::Desktop::Views {

class WindowHost;

// The shared About dialog: AboutWindow.qml over an AboutViewModel of the application
// name and a note, modal over the owner until it is closed.
class AboutWindow
{
public:
    AboutWindow() = delete;

    // The host must outlive the call. Creating the window may fail the task.
    static QCoro::Task<void> ShowAsync(WindowHost &host, QString applicationName, QString note, QWindow *owner);
};

}
