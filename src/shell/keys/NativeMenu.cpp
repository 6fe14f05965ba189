#include "shell/keys/NativeMenu.h"

#include <QWindow>

namespace Tarnwell::Desktop::Keys {

namespace {

// The window keeps a weak reference to its menu, the way an attached property would.
constexpr const char *MenuProperty = "tarnwellNativeMenu";

}

NativeMenu::NativeMenu(QObject *parent)
    : QObject(parent)
{
}

QVariantList NativeMenu::ItemObjects() const
{
    QVariantList items;
    items.reserve(m_items.size());
    for (NativeMenuItem *item : m_items)
        items.append(QVariant::fromValue<QObject *>(item));
    return items;
}

NativeMenuItem *NativeMenu::Add(NativeMenuItem *item)
{
    item->setParent(this);
    m_items.append(item);
    emit itemsChanged();
    return item;
}

NativeMenuItem *NativeMenu::AddSeparator()
{
    return Add(NativeMenuItem::Separator());
}

void NativeMenu::SetExported(bool exported)
{
    if (exported == m_exported)
        return;
    m_exported = exported;
    emit exportedChanged();
}

NativeMenu *NativeMenu::GetMenu(const QWindow *window)
{
    if (!window)
        return nullptr;
    return qobject_cast<NativeMenu *>(window->property(MenuProperty).value<QPointer<QObject>>().data());
}

void NativeMenu::SetMenu(QWindow *window, NativeMenu *menu)
{
    window->setProperty(MenuProperty, QVariant::fromValue(QPointer<QObject>(menu)));
}

}
