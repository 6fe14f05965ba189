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

// The logic of StatusNote.qml: while the note is in a window its text is that window's
// message; the note itself is shown only when its text is not blank and the window has
// no status bar to show the message.
class StatusNoteTracker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit StatusNoteTracker(QObject *parent = nullptr);
    ~StatusNoteTracker() override;

    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool shown() const { return m_shown; }

signals:
    void itemChanged();
    void textChanged();
    void shownChanged();

private:
    void Attach(QWindow *window);
    void Detach();
    void Place();

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_itemConnection;
    QString m_text;
    bool m_shown = false;
    QPointer<Status::StatusHub> m_hub;
    QMetaObject::Connection m_hubConnection;
};

}
