#include "shell/views/status/StatusBarTracker.h"

#include "shell/status/StatusHub.h"

#include <QQuickWindow>

namespace Tarnwell::Desktop::Views {

using Status::StatusHub;

StatusBarTracker::StatusBarTracker(QObject *parent)
    : QObject(parent)
{
}

StatusBarTracker::~StatusBarTracker()
{
    QObject::disconnect(m_itemConnection);
    Detach();
}

void StatusBarTracker::setItem(QQuickItem *item)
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
        });
        Attach(item->window());
    }
    emit itemChanged();
}

void StatusBarTracker::Attach(QWindow *window)
{
    m_hub = StatusHub::Of(window);
    if (!m_hub)
        return;
    m_hubConnection = connect(m_hub, &StatusHub::Changed, this, &StatusBarTracker::Update);
    m_hub->AttachBar();
}

// The hub keeps its bar flag: a window that had a bar keeps its notes out of sight.
void StatusBarTracker::Detach()
{
    QObject::disconnect(m_hubConnection);
    m_hub = nullptr;
}

void StatusBarTracker::Update()
{
    if (!m_hub)
        return;
    const bool busy = !m_hub->Busy().isEmpty();
    QString doing;
    if (busy)
        doing = m_hub->Doing().value_or(QString::fromLatin1(Working));
    const QString message = m_hub->Message().value_or(QString());
    if (busy == m_busy && doing == m_doing && message == m_message)
        return;
    m_busy = busy;
    m_doing = doing;
    m_message = message;
    emit stateChanged();
}

}
