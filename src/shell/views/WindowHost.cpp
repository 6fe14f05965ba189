#include "shell/views/WindowHost.h"

#include "core/Errors.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>

#include <QCoroSignal>

namespace Tarnwell::Desktop::Views {

using Core::ArgumentException;
using Core::InvalidOperationException;

namespace {

WindowHost *current = nullptr;

// Fires once the window is no longer shown, also when it is destroyed, so an awaiting
// dialog never waits for a signal that cannot come.
class ClosedSignal : public QObject
{
    Q_OBJECT

public:
    explicit ClosedSignal(QWindow &window)
    {
        connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                emit closed();
        });
        connect(&window, &QObject::destroyed, this, &ClosedSignal::closed);
    }

signals:
    void closed();
};

}

WindowHost::WindowHost(QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    if (!current)
        current = this;
    // Qt 6.4 does not look for modules at the root of the resources by itself.
    if (!m_engine.importPathList().contains(QStringLiteral("qrc:/")))
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    // Windows already shown count too, in no particular order.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && IsCounted(*window))
            m_open.append(window);
    }
    QGuiApplication::instance()->installEventFilter(this);
}

WindowHost::~WindowHost()
{
    if (current == this)
        current = nullptr;
}

WindowHost *WindowHost::Current()
{
    return current;
}

std::unique_ptr<QQuickWindow> WindowHost::CreateWindow(const QString &name, const QVariantMap &properties)
{
    // The name goes into QML text, so only a plain type name is taken.
    static const QRegularExpression typeName(QStringLiteral("^[A-Z][A-Za-z0-9_]*$"));
    if (!typeName.match(name).hasMatch())
        throw ArgumentException(QStringLiteral("\"") + name + QStringLiteral("\" is not a QML type name."),
                                QStringLiteral("name"));

    QQmlComponent *&component = m_components[name];
    if (!component) {
        component = new QQmlComponent(&m_engine, this);
        component->setData(QStringLiteral("import Tarnwell.Desktop\n%1 {}\n").arg(name).toUtf8(),
                           QUrl(QStringLiteral("qrc:/Tarnwell/Desktop/WindowHost/%1.qml").arg(name)));
    }
    if (component->isError()) {
        const QString errors = component->errorString().trimmed();
        m_components.remove(name);
        component->deleteLater();
        throw InvalidOperationException(QStringLiteral("The window ") + name + QStringLiteral(" could not be loaded: ") +
                                        errors);
    }

    std::unique_ptr<QObject> created(component->createWithInitialProperties(properties));
    if (!created)
        throw InvalidOperationException(QStringLiteral("The window ") + name + QStringLiteral(" could not be created: ") +
                                        component->errorString().trimmed());
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window)
        throw InvalidOperationException(QStringLiteral("The QML type ") + name + QStringLiteral(" is not a window."));
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

void WindowHost::SetMainWindow(QWindow *window)
{
    m_mainWindow = window;
    if (window && window->isVisible() && IsCounted(*window) && !m_open.contains(window))
        m_open.append(window);
}

QList<QWindow *> WindowHost::OpenWindows() const
{
    QList<QWindow *> open;
    for (const QPointer<QWindow> &window : m_open) {
        if (window && window->isVisible())
            open.append(window.data());
    }
    return open;
}

QWindow *WindowHost::Owner() const
{
    const QList<QWindow *> open = OpenWindows();
    if (!open.isEmpty())
        return open.last();
    return m_mainWindow.data();
}

std::function<QWindow *()> WindowHost::OwnerGetter()
{
    return [host = QPointer<WindowHost>(this)]() -> QWindow * { return host ? host->Owner() : nullptr; };
}

QCoro::Task<QVariant> WindowHost::ShowModalAsync(std::unique_ptr<QQuickWindow> window, QWindow *owner)
{
    if (!window)
        throw ArgumentException(QStringLiteral("A window is required."), QStringLiteral("window"));

    window->setTransientParent(owner);
    window->setModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    ClosedSignal closed(*window);
    QPointer<QQuickWindow> shown(window.get());
    // Placed before showing so it does not jump, and again once its frame is known.
    CentreOn(*window, owner);
    window->show();
    CentreOn(*window, owner);
    if (window->isVisible())
        co_await qCoro(&closed, &ClosedSignal::closed);

    QVariant result;
    if (shown) {
        result = shown->property("dialogResult");
        // The window may still be inside its own closing; let that finish first.
        window.release()->deleteLater();
    } else {
        window.release();
    }
    if (!result.isValid() || result.isNull())
        co_return QVariant();
    co_return result;
}

QCoro::Task<QVariant> WindowHost::ShowDialogAsync(QString name, QVariantMap properties)
{
    std::unique_ptr<QQuickWindow> window = CreateWindow(name, properties);
    co_return co_await ShowModalAsync(std::move(window), Owner());
}

bool WindowHost::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        if (auto *window = qobject_cast<QWindow *>(watched); window && IsCounted(*window)) {
            if (type == QEvent::Show)
                Opened(window);
            else
                Closed(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool WindowHost::IsCounted(const QWindow &window)
{
    if (!window.isTopLevel())
        return false;
    switch (window.type()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

void WindowHost::Opened(QWindow *window)
{
    Closed(window);
    m_open.append(window);
}

void WindowHost::Closed(QWindow *window)
{
    m_open.removeIf([window](const QPointer<QWindow> &open) { return !open || open.data() == window; });
}

void WindowHost::CentreOn(QWindow &window, QWindow *owner)
{
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (QScreen *screen = window.screen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    window.setFramePosition(frame.topLeft());
}

}

#include "WindowHost.moc"
