#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWindow>

#include <exception>
#include <functional>

namespace Tarnwell::Desktop::Application {

// The application object of a desktop tool: a QGuiApplication that is also its desktop
// lifetime (the main window and the windows in the order they were opened) and that
// stops an exception escaping an event, a slot or a timer from unwinding through Qt's
// event loop. Such an exception goes to the screen-error handler (CrashHandler's, once
// attached); when nobody handles it, or when it escaped on another thread, the process
// ends through std::terminate with the exception current.
class DesktopApplication : public QGuiApplication
{
    Q_OBJECT

public:
    // Returns true when it handled the exception and the program keeps going.
    using ScreenErrorHandler = std::function<bool(std::exception_ptr)>;

    DesktopApplication(int &argc, char **argv);
    ~DesktopApplication() override;

    // The running application when it is a DesktopApplication; none otherwise.
    static DesktopApplication *Instance();

    void SetScreenErrorHandler(ScreenErrorHandler handler);

    // The window whose closing ends the program; none until the tool sets it.
    QWindow *MainWindow() const { return m_mainWindow; }
    void SetMainWindow(QWindow *window);

    // Top-level windows shown and not closed since, oldest first.
    QList<QWindow *> OpenWindows() const;
    // The window to put a dialog over: the most recently opened visible window, else the
    // main window, else none.
    QWindow *OwnerWindow() const;

    // Hands an exception caught on the UI thread to the screen-error handler, as if it
    // had escaped an event there; from another thread it is posted to the UI thread
    // first. When nobody handles it, the process ends.
    static void RaiseScreenError(std::exception_ptr error);
    // Ends the process through std::terminate with the exception current.
    [[noreturn]] static void EndWith(std::exception_ptr error) noexcept;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void TrackWindow(QObject *receiver, QEvent *event, bool accepted);
    void HandleScreenError(std::exception_ptr error);

    ScreenErrorHandler m_screenErrorHandler;
    QPointer<QWindow> m_mainWindow;
    QList<QPointer<QWindow>> m_opened;
};

}
