#include "NativeMenuQmlTypes.h"

#include <QKeySequence>
#include <QtQml/qqmlinfo.h>
#include <QWindow>

namespace Tarnwell::Desktop::Views {

NativeMenuSeparatorDeclaration::NativeMenuSeparatorDeclaration(QObject *parent)
    : QObject(parent)
{
}

NativeMenuItemDeclaration::NativeMenuItemDeclaration(QObject *parent)
    : Keys::NativeMenuItem(QString(), parent)
{
    // Whether it may run is the item's enabled flag, which the view binds to the command's
    // rule; MenuKeys and a click both ask it before running.
    SetCommand(Keys::MenuCommand{nullptr, [this](const QVariant &) { emit triggered(); }});
}

void NativeMenuItemDeclaration::SetGestureSource(const QString &gesture)
{
    SetGesture(QKeySequence(gesture, QKeySequence::PortableText));
}

void NativeMenuItemDeclaration::SetSubmenuObject(QObject *menu)
{
    SetSubmenu(qobject_cast<Keys::NativeMenu *>(menu));
}

NativeMenuDeclaration::NativeMenuDeclaration(QObject *parent)
    : Keys::NativeMenu(parent)
{
}

QQmlListProperty<QObject> NativeMenuDeclaration::Entries()
{
    return QQmlListProperty<QObject>(this, nullptr, &AppendEntry, &EntryCount, &EntryAt, nullptr);
}

void NativeMenuDeclaration::AppendEntry(QQmlListProperty<QObject> *list, QObject *entry)
{
    auto *menu = static_cast<NativeMenuDeclaration *>(list->object);
    if (auto *item = qobject_cast<Keys::NativeMenuItem *>(entry)) {
        menu->Add(item);
        return;
    }
    if (qobject_cast<NativeMenuSeparatorDeclaration *>(entry)) {
        menu->AddSeparator();
        return;
    }
    qmlWarning(menu) << "A NativeMenu holds NativeMenuItem and NativeMenuSeparator entries only.";
}

qsizetype NativeMenuDeclaration::EntryCount(QQmlListProperty<QObject> *list)
{
    return static_cast<NativeMenuDeclaration *>(list->object)->Items().size();
}

QObject *NativeMenuDeclaration::EntryAt(QQmlListProperty<QObject> *list, qsizetype index)
{
    return static_cast<NativeMenuDeclaration *>(list->object)->Items().value(index);
}

NativeMenuAttached *NativeMenuDeclaration::qmlAttachedProperties(QObject *object)
{
    return new NativeMenuAttached(object);
}

NativeMenuAttached::NativeMenuAttached(QObject *attachee)
    : QObject(attachee)
{
}

void NativeMenuAttached::SetMenu(Keys::NativeMenu *model)
{
    if (model == m_menu)
        return;
    m_menu = model;
    if (auto *window = qobject_cast<QWindow *>(parent()))
        Keys::NativeMenu::SetMenu(window, model);
    else
        qmlWarning(parent()) << "NativeMenu.menu is set on a window.";
    emit menuChanged();
}

}
