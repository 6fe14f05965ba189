#pragma once

// Reading a QML window as a person sees it: its parts by object name, whether they show,
// their texts; and the last frame a window test renders before it ends.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

namespace Tarnwell::Testing {

// The window's item with the object name; a warning names a missing one.
inline QQuickItem *Part(QQuickWindow *window, const char *name)
{
    auto *part = window->findChild<QQuickItem *>(QLatin1StringView(name));
    if (!part)
        qWarning("No part named %s", name);
    return part;
}

inline QVariant Property(QQuickWindow *window, const char *name, const char *property)
{
    QQuickItem *part = Part(window, name);
    return part ? part->property(property) : QVariant();
}

inline QString Text(QQuickWindow *window, const char *name)
{
    return Property(window, name, "text").toString();
}

inline bool Shows(QQuickWindow *window, const char *name)
{
    QQuickItem *part = Part(window, name);
    return part && part->isVisible();
}

// A left click in the middle of an item of a shown window; fails the test when there is none.
inline void Click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

inline void Click(QQuickWindow *window, const char *name)
{
    Click(window, Part(window, name));
}

// Types ASCII text into the window's focused item, one key at a time.
inline void Type(QQuickWindow *window, const QString &text)
{
    for (const char key : text.toLatin1())
        QTest::keyClick(window, key);
}

// The software scene graph frees the textures of a closed window's images only at the
// next frame it renders; one last frame leaves none behind at exit for the leak checker.
// For a test's cleanupTestCase.
inline void RenderOneLastFrame()
{
    QQuickWindow last;
    last.setGeometry(0, 0, 20, 20);
    last.show();
    QVERIFY(QTest::qWaitForWindowExposed(&last));
}

}
