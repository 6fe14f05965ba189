#include "shell/application/DesktopApplication.h"

#include <QEvent>
#include <QThread>

#include <exception>

namespace Tarnwell::Desktop::Application {

DesktopApplication::DesktopApplication(int &argc, char **argv)
    : QGuiApplication(argc, argv)
{
}

DesktopApplication::~DesktopApplication() = default;

DesktopApplication *DesktopApplication::Instance()
{
    return qobject_cast<DesktopApplication *>(QCoreApplication::instance());
}

void DesktopApplication::SetScreenErrorHandler(ScreenErrorHandler handler)
{
    m_screenErrorHandler = std::move(handler);
}

void DesktopApplication::SetMainWindow(QWindow *window)
{
    m_mainWindow = window;
}

QList<QWindow *> DesktopApplication::OpenWindows() const
{
    QList<QWindow *> windows;
    for (const QPointer<QWindow> &window : m_opened)
        if (window)
            windows << window.data();
    return windows;
}

QWindow *DesktopApplication::OwnerWindow() const
{
    for (qsizetype i = m_opened.size() - 1; i >= 0; --i)
        if (m_opened.at(i) && m_opened.at(i)->isVisible())
            return m_opened.at(i).data();
    return m_mainWindow.data();
}

bool DesktopApplication::notify(QObject *receiver, QEvent *event)
{
    // Windows are tracked on the UI thread; the receiver may be gone once its event is done.
    const QEvent::Type type = event->type();
    const bool windowEvent = (type == QEvent::Show || type == QEvent::Close) && receiver && receiver->isWindowType()
                             && QThread::currentThread() == thread();
    const QPointer<QObject> watched = windowEvent ? receiver : nullptr;
    try {
        const bool result = QGuiApplication::notify(receiver, event);
        if (watched)
            TrackWindow(watched.data(), event, event->isAccepted());
        return result;
    } catch (...) {
        if (QThread::currentThread() != thread())
            EndWith(std::current_exception());
        HandleScreenError(std::current_exception());
        return false;
    }
}

void DesktopApplication::TrackWindow(QObject *receiver, QEvent *event, bool accepted)
{
    const QEvent::Type type = event->type();
    auto *window = static_cast<QWindow *>(receiver);
    if (!window->isTopLevel())
        return;
    m_opened.removeIf([](const QPointer<QWindow> &opened) { return opened.isNull(); });
    const bool known = m_opened.contains(window);
    if (type == QEvent::Show && !known)
        m_opened.append(window);
    else if (type == QEvent::Close && accepted && known)
        m_opened.removeAll(window);
}

void DesktopApplication::HandleScreenError(std::exception_ptr error)
{
    // A handler that throws in turn leaves the first exception unhandled.
    bool handled = false;
    try {
        handled = m_screenErrorHandler && m_screenErrorHandler(error);
    } catch (...) {
        handled = false;
    }
    if (!handled)
        EndWith(error);
}

void DesktopApplication::RaiseScreenError(std::exception_ptr error)
{
    DesktopApplication *application = Instance();
    if (!application)
        EndWith(error);
    if (QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [error] { RaiseScreenError(error); }, Qt::QueuedConnection);
        return;
    }
    application->HandleScreenError(error);
}

void DesktopApplication::EndWith(std::exception_ptr error) noexcept
{
    // Rethrown and caught, so the terminate handler sees it as the current exception.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        std::terminate();
    }
}

}
