#pragma once

// Finding a QML window's parts as they are on screen, for window tests of the tool and the
// shell. Items a view makes from a model, and pop-ups, are in the visual tree only; a part
// that is not on screen may be in the object tree only. support/QuickParts.h looks in the
// object tree alone.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace Tarnwell::Testing::App {

// The first item named so in the visual tree below and including item.
inline QQuickItem *FindShown(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = FindShown(child, name))
            return found;
    }
    return nullptr;
}

// Every item named so in the visual tree below and including item, in tree order.
inline QList<QQuickItem *> FindAllShown(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> found;
    if (item->objectName() == name)
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        found.append(FindAllShown(child, name));
    return found;
}

// The window's part of that name, from the visual tree first and else the object tree.
inline QQuickItem *ShownPart(QQuickWindow *window, const QString &name)
{
    if (!window)
        return nullptr;
    QQuickItem *part = FindShown(window->contentItem(), name);
    return part ? part : window->findChild<QQuickItem *>(name);
}

// The visible top-level window other than except that holds a part of that name.
inline QQuickWindow *WindowWith(const QString &part, QWindow *except = nullptr)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick != except && quick->isVisible() &&
            (FindShown(quick->contentItem(), part) || quick->findChild<QQuickItem *>(part)))
            return quick;
    }
    return nullptr;
}

// Light and dark, the two rows of a test run in both themes (column "dark").
inline void ThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

}
