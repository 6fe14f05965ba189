#pragma once

#include "shell/status/IBusyNote.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QWindow;

namespace Tarnwell::Desktop::Status {

// One top-level window's busy and message state, collected from the busy and status
// notes of its views and shown by its status bar when it has one. A window's hub is made
// on first request and goes with the window (it is the window's child object); nothing
// else holds it. UI thread only; Changed is emitted synchronously inside each change.
class StatusHub final : public QObject
{
    Q_OBJECT

public:
    // The window's hub, made on first use; null for no window.
    static StatusHub *Of(QWindow *window);

    // The busy notes counted in the window, in the order they started, the most recent
    // last.
    const QList<const IBusyNote *> &Busy() const noexcept { return m_busy; }
    // The window's message; none while no status note has said one.
    const std::optional<QString> &Message() const noexcept { return m_message; }
    // The status note that said the message; null with no message.
    const QObject *MessageNote() const noexcept { return m_messageNote; }
    // Whether a status bar has attached to the window; it never turns false again.
    bool HasBar() const noexcept { return m_hasBar; }
    // The text of the most recently started busy note whose text is not blank.
    std::optional<QString> Doing() const;

    // Moves the note to the end of Busy (removing an earlier entry of it), then Changed.
    void Start(const IBusyNote *note);
    // Takes the note out of Busy; Changed and true when it was there.
    bool Stop(const IBusyNote *note);
    // A status note's text: a text that is not blank becomes the message; a blank one
    // clears the message only when this note said it. Changed either way.
    void Say(const QObject *note, const QString &text);
    // A status bar attached to the window: HasBar, then Changed.
    void AttachBar();
    void Raise();

signals:
    void Changed();

private:
    explicit StatusHub(QWindow *window);

    QList<const IBusyNote *> m_busy;
    std::optional<QString> m_message;
    const QObject *m_messageNote = nullptr;
    bool m_hasBar = false;
};

}
