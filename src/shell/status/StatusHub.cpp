#include "shell/status/StatusHub.h"

#include <QWindow>

namespace Tarnwell::Desktop::Status {

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

}

StatusHub::StatusHub(QWindow *window)
    : QObject(window)
{
}

StatusHub *StatusHub::Of(QWindow *window)
{
    if (!window)
        return nullptr;
    if (auto *hub = window->findChild<StatusHub *>(QString(), Qt::FindDirectChildrenOnly))
        return hub;
    return new StatusHub(window);
}

std::optional<QString> StatusHub::Doing() const
{
    for (auto note = m_busy.crbegin(); note != m_busy.crend(); ++note) {
        const QString text = (*note)->Text();
        if (!isBlank(text))
            return text;
    }
    return std::nullopt;
}

void StatusHub::Start(const IBusyNote *note)
{
    m_busy.removeAll(note);
    m_busy.append(note);
    emit Changed();
}

bool StatusHub::Stop(const IBusyNote *note)
{
    if (m_busy.removeAll(note) == 0)
        return false;
    emit Changed();
    return true;
}

void StatusHub::Say(const QObject *note, const QString &text)
{
    if (!isBlank(text)) {
        m_message = text;
        m_messageNote = note;
    } else if (note == m_messageNote) {
        m_message.reset();
        m_messageNote = nullptr;
    }
    emit Changed();
}

void StatusHub::AttachBar()
{
    m_hasBar = true;
    emit Changed();
}

void StatusHub::Raise()
{
    emit Changed();
}

}
