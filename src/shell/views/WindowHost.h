#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWindow>

#include <functional>
#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;


namespace Tarnwell::Desktop::Views {

// Opens the shell's QML windows for the services: it holds the one QQmlEngine the app
// made, creates windows of the Tarnwell.Desktop module by type name, keeps the
// application's open top-level windows in the order they were shown (the owner of a
// new dialog is the most recently opened one, else the main window) and shows a window
// as a modal dialog that a coroutine can await.
//
// UI thread only. The app makes one host at start-up, after its engine and before its
// first window; the engine must outlive the host.
class WindowHost : public QObject
{
    Q_OBJECT

public:
    explicit WindowHost(QQmlEngine &engine, QObject *parent = nullptr);
    ~WindowHost() override;

    // The host the app made (the first one alive); null while there is none. For pieces
    // that cannot be handed one, such as the crash handler's hooks.
    static WindowHost *Current();

    QQmlEngine &Engine() const noexcept { return m_engine; }

    // Creates the module's QML type `name` (such as "ConfirmWindow") with the initial
    // properties set before its bindings first run. The window is not shown; the caller
    // owns it. ArgumentException for a name that is not a QML type name,
    // InvalidOperationException with QML's errors when it cannot be created or is not a
    // window.
    std::unique_ptr<QQuickWindow> CreateWindow(const QString &name, const QVariantMap &properties = {});

    // The owner of last resort; the app sets it once its main window exists.
    void SetMainWindow(QWindow *window);
    QWindow *MainWindow() const { return m_mainWindow; }

    // The application's visible top-level windows (dialogs and windows, not popups or
    // tooltips), in the order they were shown, the most recent last.
    QList<QWindow *> OpenWindows() const;
    // The most recently opened visible window, else the main window (visible or not);
    // null when there is neither.
    QWindow *Owner() const;
    // Owner() as a function, for services given an owner getter.
    std::function<QWindow *()> OwnerGetter();

    // Shows the window as a modal dialog of the owner (the owner takes no input until it
    // closes), centred on the owner (on the screen without one), and completes once it
    // has closed, however it was closed, with the window's `dialogResult` property
    // (invalid when the window has none or never set it). The window is deleted
    // afterwards. The host must outlive the call.
    QCoro::Task<QVariant> ShowModalAsync(std::unique_ptr<QQuickWindow> window, QWindow *owner);
    // CreateWindow, then ShowModalAsync over Owner(); creation errors fail the task.
    QCoro::Task<QVariant> ShowDialogAsync(QString name, QVariantMap properties = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool IsCounted(const QWindow &window);
    void Opened(QWindow *window);
    void Closed(QWindow *window);
    static void CentreOn(QWindow &window, QWindow *owner);

    QQmlEngine &m_engine;
    QHash<QString, QQmlComponent *> m_components;
    QList<QPointer<QWindow>> m_open;
    QPointer<QWindow> m_mainWindow;
};

}
