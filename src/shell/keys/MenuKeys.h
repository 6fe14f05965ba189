#pragma once

#include "shell/keys/NativeMenuItem.h"

#include <QList>
#include <QPointer>
#include <QVariant>

class QShortcut;
class QWindow;

namespace Tarnwell::Desktop::Keys {

// Makes the keyboard gestures written on a window's menu items work as key bindings of
// the window when the menu is drawn inside the window rather than exported to the
// operating system.
//
// Qt Quick Controls' own MenuBar already fires the shortcuts of its Actions from closed
// menus; MenuKeys is for a NativeMenu model drawn by a view, whose gestures are text only.
// Never give both the same gesture: Qt fires neither of two shortcuts that match one key.
class MenuKeys
{
public:
    MenuKeys() = delete;

    // The command of one key binding: asked afresh each time the gesture is pressed, so
    // an item that is disabled, has no command or whose command cannot execute ignores
    // its gesture, and works again once that changes. The parameter it is given is
    // ignored; the item's own command parameter is used.
    class MenuItemCommand
    {
    public:
        explicit MenuItemCommand(NativeMenuItem *item);
        NativeMenuItem *Item() const { return m_item; }
        bool CanExecute(const QVariant &ignored = QVariant()) const;
        void Execute(const QVariant &ignored = QVariant()) const;

    private:
        QPointer<NativeMenuItem> m_item;
    };

    // Adds the bindings once the window has opened (at once when it is shown already).
    static void Attach(QWindow *window);
    // The window's menu items that have a gesture, walked in pre-order: each item, then
    // the items of its submenu, before its next sibling.
    static QList<NativeMenuItem *> ItemsWithGestures(const NativeMenu *menu);
    // The key bindings that Attach added to the window, in walk order.
    static QList<QShortcut *> Bindings(const QWindow *window);

private:
    static void AddBindings(QWindow *window);
};

}
