#pragma once

// Making a test's QML window: the window the given QML text declares, made in the engine
// with these initial properties. The engine's import paths must reach the modules the
// text imports.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace Tarnwell::Testing::App {

// The window, not shown yet; null (with the engine's reason as a warning) when the text
// does not make one.
inline std::unique_ptr<QQuickWindow> MakeQmlWindow(QQmlEngine &engine, const QByteArray &qml, const QUrl &url,
                                                   const QVariantMap &properties = {})
{
    QQmlComponent component(&engine);
    component.setData(qml, url);
    std::unique_ptr<QObject> created(component.createWithInitialProperties(properties));
    if (!created) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window) {
        qWarning("The QML does not declare a window.");
        return nullptr;
    }
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

// The same, shown; null too when it is not exposed in time.
inline std::unique_ptr<QQuickWindow> ShowQmlWindow(QQmlEngine &engine, const QByteArray &qml, const QUrl &url,
                                                   const QVariantMap &properties = {})
{
    std::unique_ptr<QQuickWindow> window = MakeQmlWindow(engine, qml, url, properties);
    if (!window)
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// The initial property that hands a C++ object to the window.
inline QVariantMap ObjectProperty(const QString &name, QObject *object)
{
    return {{name, QVariant::fromValue<QObject *>(object)}};
}

}
