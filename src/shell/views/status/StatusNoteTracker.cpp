#include "shell/views/status/StatusNoteTracker.h"

#include "shell/status/StatusHub.h"

#include <QQuickWindow>

namespace Tarnwell::Desktop::Views {

using Status::StatusHub;

StatusNoteTracker::StatusNoteTracker(QObject *parent)
    : QObject(parent)
{
}

StatusNoteTracker::~StatusNoteTracker()
{
    QObject::disconnect(m_itemConnection);
    Detach();
}

void StatusNoteTracker::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    QObject::disconnect(m_itemConnection);
    Detach();
    m_item = item;
    if (item) {
        m_itemConnection = connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
            Detach();
            Attach(window);
            Place();
        });
        Attach(item->window());
    }
    emit itemChanged();
    Place();
}

void StatusNoteTracker::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    if (m_hub)
        m_hub->Say(this, m_text);
    Place();
}

void StatusNoteTracker::Attach(QWindow *window)
{
    m_hub = StatusHub::Of(window);
    if (!m_hub)
        return;
    m_hubConnection = connect(m_hub, &StatusHub::Changed, this, &StatusNoteTracker::Place);
    m_hub->Say(this, m_text);
}

void StatusNoteTracker::Detach()
{
    QObject::disconnect(m_hubConnection);
    QPointer<StatusHub> hub = m_hub;
    m_hub = nullptr;
    if (hub && hub->MessageNote() == this)
        hub->Say(this, QString());
}

void StatusNoteTracker::Place()
{
    const bool shown = !m_text.trimmed().isEmpty() && (!m_hub || !m_hub->HasBar());
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

}
