#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace Tarnwell::Desktop::Keys {

class NativeMenu;

// What a menu item runs: with the item's command parameter, when it can execute.
struct MenuCommand {
    // None: it can always execute.
    std::function<bool(const QVariant &parameter)> CanExecute;
    std::function<void(const QVariant &parameter)> Execute;
};

// One item of a NativeMenu: a header, an optional keyboard gesture written beside it,
// whether it is enabled, an optional command with its parameter, and an optional
// submenu. A separator has nothing but its place.
class NativeMenuItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString header READ Header WRITE SetHeader NOTIFY headerChanged)
    Q_PROPERTY(QString gestureText READ GestureText NOTIFY gestureChanged)
    Q_PROPERTY(bool enabled READ IsEnabled WRITE SetEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool separator READ IsSeparator CONSTANT)
    Q_PROPERTY(Tarnwell::Desktop::Keys::NativeMenu *submenu READ Submenu NOTIFY submenuChanged)
    Q_MOC_INCLUDE("shell/keys/NativeMenu.h")

public:
    explicit NativeMenuItem(QString header = QString(), QObject *parent = nullptr);
    static NativeMenuItem *Separator(QObject *parent = nullptr);

    QString Header() const { return m_header; }
    void SetHeader(const QString &header);
    QKeySequence Gesture() const { return m_gesture; }
    void SetGesture(const QKeySequence &gesture);
    // The gesture as the menu shows it, in the platform's words.
    QString GestureText() const { return m_gesture.toString(QKeySequence::NativeText); }
    bool IsEnabled() const noexcept { return m_enabled; }
    void SetEnabled(bool enabled);
    bool IsSeparator() const noexcept { return m_separator; }

    const std::optional<MenuCommand> &Command() const noexcept { return m_command; }
    void SetCommand(MenuCommand command);
    QVariant CommandParameter() const { return m_commandParameter; }
    void SetCommandParameter(const QVariant &parameter) { m_commandParameter = parameter; }

    NativeMenu *Submenu() const { return m_submenu; }
    QObject *SubmenuObject() const;
    // Takes the submenu as a child.
    void SetSubmenu(NativeMenu *submenu);

    // Runs the command with the item's parameter when the item is enabled and the
    // command can execute; what a click on the item does.
    void Click();
    // Click under the name the drawn menus call.
    Q_INVOKABLE void click() { Click(); }

signals:
    void headerChanged();
    void gestureChanged();
    void enabledChanged();
    void submenuChanged();

private:
    QString m_header;
    QKeySequence m_gesture;
    bool m_enabled = true;
    bool m_separator = false;
    std::optional<MenuCommand> m_command;
    QVariant m_commandParameter;
    QPointer<NativeMenu> m_submenu;
};

}
