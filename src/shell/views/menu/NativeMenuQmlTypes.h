#pragma once

#include "shell/keys/NativeMenu.h"
#include "shell/keys/NativeMenuItem.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnwell::Desktop::Views {

// A window's menu written in QML:
//
//     NativeMenu.menu: NativeMenu {
//         NativeMenuItem {
//             header: "File"
//             NativeMenu {
//                 NativeMenuItem { header: "Open..."; gesture: "Ctrl+O"; onTriggered: ... }
//                 NativeMenuSeparator {}
//             }
//         }
//     }
//
// The model is the shell's NativeMenu, so MenuKeys turns its gestures into the window's
// key bindings; NativeMenuBar draws it.

// The models under names of their own, so the drawn menu binds to them by type.
struct NativeMenuModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::Keys::NativeMenu)
    QML_NAMED_ELEMENT(NativeMenuModel)
    QML_UNCREATABLE("Declare a NativeMenu.")
};

struct NativeMenuItemModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::Keys::NativeMenuItem)
    QML_NAMED_ELEMENT(NativeMenuItemModel)
    QML_UNCREATABLE("Declare a NativeMenuItem.")
};

// The place of a separator among a menu's items.
class NativeMenuSeparatorDeclaration : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NativeMenuSeparator)

public:
    explicit NativeMenuSeparatorDeclaration(QObject *parent = nullptr);
};

// One item: its header, its gesture in the key-sequence words ("Ctrl+Shift+S"), whether
// it is enabled (bind a command's can-run rule here), a submenu as its child, and
// `triggered` when clicked or when its gesture is pressed while it is enabled.
class NativeMenuItemDeclaration : public Tarnwell::Desktop::Keys::NativeMenuItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NativeMenuItem)
    Q_PROPERTY(QString gesture READ GestureSource WRITE SetGestureSource NOTIFY gestureChanged)
    Q_PROPERTY(QObject *menu READ SubmenuObject WRITE SetSubmenuObject NOTIFY submenuChanged)
    Q_CLASSINFO("DefaultProperty", "menu")

public:
    explicit NativeMenuItemDeclaration(QObject *parent = nullptr);

    QString GestureSource() const { return Gesture().toString(QKeySequence::PortableText); }
    void SetGestureSource(const QString &gesture);
    void SetSubmenuObject(QObject *menu);

signals:
    void triggered();
};

class NativeMenuAttached;

// A menu: its items and separators in order.
class NativeMenuDeclaration : public Tarnwell::Desktop::Keys::NativeMenu
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NativeMenu)
    QML_ATTACHED(Tarnwell::Desktop::Views::NativeMenuAttached)
    Q_PROPERTY(QQmlListProperty<QObject> entries READ Entries)
    Q_CLASSINFO("DefaultProperty", "entries")

public:
    explicit NativeMenuDeclaration(QObject *parent = nullptr);

    QQmlListProperty<QObject> Entries();

    static NativeMenuAttached *qmlAttachedProperties(QObject *object);

private:
    static void AppendEntry(QQmlListProperty<QObject> *list, QObject *entry);
    static qsizetype EntryCount(QQmlListProperty<QObject> *list);
    static QObject *EntryAt(QQmlListProperty<QObject> *list, qsizetype index);
};

// `NativeMenu.menu` on a window: the menu set on it.
class NativeMenuAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Tarnwell::Desktop::Keys::NativeMenu *menu READ Menu WRITE SetMenu NOTIFY menuChanged)

public:
    explicit NativeMenuAttached(QObject *attachee);

    Keys::NativeMenu *Menu() const { return m_menu.data(); }
    void SetMenu(Keys::NativeMenu *menu);

signals:
    void menuChanged();

private:
    QPointer<Keys::NativeMenu> m_menu;
};

}
