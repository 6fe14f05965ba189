#include "shell/keys/NativeMenuItem.h"

#include "shell/keys/NativeMenu.h"

namespace Tarnwell::Desktop::Keys {

NativeMenuItem::NativeMenuItem(QString header, QObject *parent)
    : QObject(parent)
    , m_header(std::move(header))
{
}

NativeMenuItem *NativeMenuItem::Separator(QObject *parent)
{
    auto *item = new NativeMenuItem(QString(), parent);
    item->m_separator = true;
    return item;
}

void NativeMenuItem::SetHeader(const QString &header)
{
    if (header == m_header)
        return;
    m_header = header;
    emit headerChanged();
}

void NativeMenuItem::SetGesture(const QKeySequence &gesture)
{
    if (gesture == m_gesture)
        return;
    m_gesture = gesture;
    emit gestureChanged();
}

void NativeMenuItem::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void NativeMenuItem::SetCommand(MenuCommand command)
{
    m_command = std::move(command);
}

QObject *NativeMenuItem::SubmenuObject() const
{
    return m_submenu.data();
}

void NativeMenuItem::SetSubmenu(NativeMenu *submenu)
{
    if (submenu)
        submenu->setParent(this);
    m_submenu = submenu;
    emit submenuChanged();
}

void NativeMenuItem::Click()
{
    if (!m_enabled || !m_command || !m_command->Execute)
        return;
    if (m_command->CanExecute && !m_command->CanExecute(m_commandParameter))
        return;
    m_command->Execute(m_commandParameter);
}

}
