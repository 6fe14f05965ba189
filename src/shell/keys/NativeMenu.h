#pragma once

#include "shell/keys/NativeMenuItem.h"

#include <QList>
#include <QVariant>
#include <QObject>

class QWindow;

namespace Tarnwell::Desktop::Keys {

// A window's menu as a model: its items in order. A menu either is exported to the
// operating system (which draws it and handles its gestures) or is drawn inside the
// window, where MenuKeys makes its gestures work. On Linux nothing exports it.
class NativeMenu : public QObject
{
    Q_OBJECT
    // A list of variants rather than of objects: the QML tooling of Qt 6.4 knows no object list.
    Q_PROPERTY(QVariantList items READ ItemObjects NOTIFY itemsChanged)
    Q_PROPERTY(bool exported READ Exported WRITE SetExported NOTIFY exportedChanged)

public:
    explicit NativeMenu(QObject *parent = nullptr);

    const QList<NativeMenuItem *> &Items() const noexcept { return m_items; }
    QVariantList ItemObjects() const;
    // Takes the item as a child; returns it.
    NativeMenuItem *Add(NativeMenuItem *item);
    NativeMenuItem *AddSeparator();

    bool Exported() const noexcept { return m_exported; }
    void SetExported(bool exported);

    // The menu attached to a window (none by default); the window does not own it.
    static NativeMenu *GetMenu(const QWindow *window);
    static void SetMenu(QWindow *window, NativeMenu *menu);

signals:
    void itemsChanged();
    void exportedChanged();

private:
    QList<NativeMenuItem *> m_items;
    bool m_exported = false;
};

}
