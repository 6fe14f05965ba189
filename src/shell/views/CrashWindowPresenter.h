#pragma once

#include <QCoroTask>
#include <QString>

class QWindow;

namespace Tarnwell::Desktop::Views {

class WindowHost;

// Shows the crash handler's window: a CrashWindow over a CrashWindowModel, modal over
// its owner, through the app's window host.
class CrashWindowPresenter
{
public:
    CrashWindowPresenter() = delete;

    // Once at start-up, right after CrashHandler::Attach: the crash handler then shows
    // its window through this host and takes the owner and the main window from it. The
    // host must outlive the program's windows; once it is gone a crash window fails to
    // show (and is logged).
    static void Install(WindowHost &host);

    // Shows one crash window and finishes when it has closed.
    static QCoro::Task<void> ShowAsync(WindowHost &host, QWindow *owner, QString title, QString report, bool lastTime);
};

}
