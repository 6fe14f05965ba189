#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Status {
class StatusHub;
}

namespace Tarnwell::Desktop::Views {

// The logic of StatusBar.qml: attaches the bar to its window's hub (from then on the
// window's notes stay out of sight) and reads the hub's state for the bar.
class StatusBarTracker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString doing READ doing NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)

public:
    static constexpr const char *Working = "Working...";

    explicit StatusBarTracker(QObject *parent = nullptr);
    ~StatusBarTracker() override;

    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    bool busy() const { return m_busy; }
    QString doing() const { return m_doing; }
    QString message() const { return m_message; }

signals:
    void itemChanged();
    void stateChanged();

private:
    void Attach(QWindow *window);
    void Detach();
    void Update();

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_itemConnection;
    QPointer<Status::StatusHub> m_hub;
    QMetaObject::Connection m_hubConnection;
    bool m_busy = false;
    QString m_doing;
    QString m_message;
};

}
