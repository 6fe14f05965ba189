#pragma once

#include "shell/status/IBusyNote.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Status {
class StatusHub;
}

namespace Tarnwell::Desktop::Views {

// The logic of BusyNote.qml: counts the note as busy in its window while it is in a
// window and active (its own flag, whatever its parents' visibility), keeps the window's
// count of busy notes with the busy cursor, and collapses the note for good once the
// window's status bar shows what it says.
class BusyNoteTracker : public QObject, public Status::IBusyNote
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool counted READ counted NOTIFY countedChanged)

public:
    // The window property that holds how many busy notes are counted in it.
    static constexpr const char *ShowingProperty = "busyNoteShowing";

    explicit BusyNoteTracker(QObject *parent = nullptr);
    ~BusyNoteTracker() override;

    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool collapsed() const { return m_collapsed; }
    bool counted() const { return m_window != nullptr; }

    QString Text() const override { return m_text; }

    // How many busy notes are counted in the window.
    static int Showing(const QWindow *window);

signals:
    void itemChanged();
    void activeChanged();
    void textChanged();
    void collapsedChanged();
    void countedChanged();

private:
    void Count();
    void Uncount();
    void HubChanged();
    // Adds the step to the window's count; the busy cursor while it is above 0.
    static void Change(QWindow *window, int step);

    QPointer<QQuickItem> m_item;
    QPointer<QWindow> m_itemWindow;
    QMetaObject::Connection m_itemConnection;
    bool m_active = true;
    QString m_text;
    bool m_collapsed = false;
    QPointer<QWindow> m_window;
    QPointer<Status::StatusHub> m_hub;
    QMetaObject::Connection m_hubConnection;
};

}
