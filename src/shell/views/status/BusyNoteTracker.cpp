#include "shell/views/status/BusyNoteTracker.h"

#include "shell/status/StatusHub.h"

#include <QCursor>
#include <QQuickWindow>

namespace Tarnwell::Desktop::Views {

using Status::StatusHub;

BusyNoteTracker::BusyNoteTracker(QObject *parent)
    : QObject(parent)
{
}

BusyNoteTracker::~BusyNoteTracker()
{
    QObject::disconnect(m_itemConnection);
    Uncount();
}

void BusyNoteTracker::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    QObject::disconnect(m_itemConnection);
    m_item = item;
    m_itemWindow = item ? item->window() : nullptr;
    if (item) {
        // The window comes with the signal, so an item on its way out is never asked.
        m_itemConnection = connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
            m_itemWindow = window;
            Count();
        });
    }
    emit itemChanged();
    Count();
}

void BusyNoteTracker::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    Count();
}

void BusyNoteTracker::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    // A status bar shows what is being done.
    if (m_window && m_hub)
        m_hub->Raise();
}

int BusyNoteTracker::Showing(const QWindow *window)
{
    return window ? window->property(ShowingProperty).toInt() : 0;
}

void BusyNoteTracker::Count()
{
    QWindow *target = m_item && m_active ? m_itemWindow.data() : nullptr;
    if (target == m_window)
        return;
    const bool wasCounted = m_window != nullptr;
    Uncount();
    if (target) {
        m_window = target;
        Change(target, +1);
        m_hub = StatusHub::Of(target);
        m_hubConnection = connect(m_hub, &StatusHub::Changed, this, &BusyNoteTracker::HubChanged);
        m_hub->Start(this);
    }
    if (wasCounted != counted())
        emit countedChanged();
}

void BusyNoteTracker::Uncount()
{
    if (!m_window && !m_hub)
        return;
    QPointer<QWindow> window = m_window;
    QPointer<StatusHub> hub = m_hub;
    m_window = nullptr;
    m_hub = nullptr;
    if (window)
        Change(window, -1);
    QObject::disconnect(m_hubConnection);
    if (hub)
        hub->Stop(this);
}

void BusyNoteTracker::HubChanged()
{
    // Once the window has a bar the note gives up its room for good; the bar shows it.
    if (m_collapsed || !m_hub || !m_hub->HasBar())
        return;
    m_collapsed = true;
    emit collapsedChanged();
}

void BusyNoteTracker::Change(QWindow *window, int step)
{
    static const QCursor busyCursor(Qt::BusyCursor);
    const int showing = Showing(window) + step;
    if (showing <= 0) {
        window->setProperty(ShowingProperty, 0);
        window->unsetCursor();
    } else {
        window->setProperty(ShowingProperty, showing);
        window->setCursor(busyCursor);
    }
}

}
