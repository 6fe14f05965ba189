#include "shell/keys/MenuKeys.h"

#include "shell/keys/NativeMenu.h"

#include <QShortcut>
#include <QWindow>

namespace Tarnwell::Desktop::Keys {

namespace {

constexpr const char *BindingName = "tarnwellMenuKey";

void walk(const NativeMenu *menu, QList<NativeMenuItem *> &found)
{
    if (!menu)
        return;
    for (NativeMenuItem *item : menu->Items()) {
        if (!item->Gesture().isEmpty())
            found.append(item);
        walk(item->Submenu(), found);
    }
}

}

MenuKeys::MenuItemCommand::MenuItemCommand(NativeMenuItem *item)
    : m_item(item)
{
}

bool MenuKeys::MenuItemCommand::CanExecute(const QVariant &) const
{
    if (!m_item || !m_item->IsEnabled())
        return false;
    const std::optional<MenuCommand> &command = m_item->Command();
    if (!command || !command->Execute)
        return false;
    return !command->CanExecute || command->CanExecute(m_item->CommandParameter());
}

void MenuKeys::MenuItemCommand::Execute(const QVariant &) const
{
    if (CanExecute())
        m_item->Command()->Execute(m_item->CommandParameter());
}

void MenuKeys::Attach(QWindow *window)
{
    if (!window)
        return;
    if (window->isVisible()) {
        AddBindings(window);
        return;
    }
    // The first time the window opens, and only then.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QWindow::visibleChanged, window, [window, connection](bool visible) {
        if (!visible)
            return;
        QObject::disconnect(*connection);
        AddBindings(window);
    });
}

QList<NativeMenuItem *> MenuKeys::ItemsWithGestures(const NativeMenu *menu)
{
    QList<NativeMenuItem *> found;
    walk(menu, found);
    return found;
}

QList<QShortcut *> MenuKeys::Bindings(const QWindow *window)
{
    QList<QShortcut *> bindings;
    if (!window)
        return bindings;
    for (QShortcut *shortcut : window->findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (shortcut->objectName() == QLatin1String(BindingName))
            bindings.append(shortcut);
    }
    return bindings;
}

void MenuKeys::AddBindings(QWindow *window)
{
    const NativeMenu *menu = NativeMenu::GetMenu(window);
    if (!menu || menu->Exported())
        return;
    // The bindings live as long as the window; nothing removes them.
    for (NativeMenuItem *item : ItemsWithGestures(menu)) {
        auto *binding = new QShortcut(item->Gesture(), window);
        binding->setObjectName(QString::fromLatin1(BindingName));
        binding->setContext(Qt::WindowShortcut);
        QObject::connect(binding, &QShortcut::activated, window,
                         [command = MenuItemCommand(item)] { command.Execute(); });
    }
}

}
