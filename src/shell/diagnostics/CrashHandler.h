#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWindow;

namespace Tarnwell::Desktop::Diagnostics {

// Turns exceptions that escaped every handler into crash reports in the logs folder and
// tells the user in a crash window: at once when the program can keep going, or at the
// next start when it had to close (the last-crash marker carries the report over).
//
// The hooks Attach installs:
// - the process's end on an unhandled exception: std::terminate's handler (an exception
//   escaping a thread, a noexcept function, or a screen error nobody could show), a
//   qFatal message, and the fatal signals (CrashSignals);
// - the screen's unhandled exceptions: DesktopApplication's screen-error handler (an
//   exception escaping an event, a slot, or a DetachedTask::Start task);
// - unobserved task failures: DetachedTask::Forget.
class CrashHandler
{
public:
    CrashHandler() = delete;

    // Shows one crash window as a modal dialog of the owner and finishes when it closes.
    // The views library provides it (SetWindowOpener).
    using WindowOpener =
        std::function<QCoro::Task<void>(QWindow *owner, QString title, QString report, bool lastTime)>;

    // Once, on the UI thread, after the settings store and the theme switch. Keeps the
    // title, installs the hooks, and posts ShowLastCrashWhenOpen to the event loop.
    static void Attach(const QString &title);
    static void SetWindowOpener(WindowOpener opener);
    // Where the windows come from when the views keep their own list: the owner for a
    // crash window shown at once, and the main window. Without them the application
    // object's own (DesktopApplication) are used.
    using WindowGetter = std::function<QWindow *()>;
    static void SetWindows(WindowGetter owner, WindowGetter mainWindow);
    // The title given to Attach; empty before.
    static QString Title();

    // Builds the report with the current local time, saves it as a crash file and, when
    // the program does not keep going and the file was saved, names it in the marker.
    // Returns the report text.
    static QString Save(const QString &title, const std::exception &error, bool keepsGoing,
                        const std::optional<QString> &folder = std::nullopt);
    // The text of the report the marker names, or none; the marker is deleted on the way.
    // Only a crash file of this program in the crash folder is read.
    static std::optional<QString> TakeLastCrash(const std::optional<QString> &folder = std::nullopt);
    // The marker's path: "last-crash-<app>.txt" in the crash folder (`logs` by default).
    static QString MarkerPath(const std::optional<QString> &folder = std::nullopt);

    // One crash window at a time: while one is open, this returns at once. Failures to
    // show it are logged ("Crash", "Showing the crash window") and go no further.
    static QCoro::Task<void> ShowAsync(QWindow *owner, QString report, bool lastTime);
    static bool IsWindowOpen();

    // The hooks' work, public for the application object and the task helpers.
    // An exception escaped a handler on the UI thread: saved, and shown over the most
    // recently opened visible window (else the main window). True when it was handled
    // so; false without any window, and the caller then ends the process.
    static bool OnScreenError(std::exception_ptr error);
    // The process ends on this exception: a report with keeps-going false, and the marker.
    static void OnUnhandled(std::exception_ptr error);
    // A task nobody waited for failed: one "Task" log entry while the log is on.
    static void OnUnobserved(std::exception_ptr error);

    // At start-up: shows the previous run's crash over the main window once it is open.
    static void ShowLastCrashWhenOpen();
    static void ShowLastCrash(QWindow *owner);

    // Rebuilds the report the fatal-signal path writes (after the log was turned on or off).
    static void RefreshPrepared();
};

}
