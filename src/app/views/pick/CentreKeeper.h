#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::Views {

// Keeps a window whose height follows its content centred on its old middle: once the
// window has opened, each change of its height moves it up by half the growth (down by
// half a shrink), never above the top of its screen's working area. Changes before it
// opens (while it is being built and placed) do not move it.
//
// Qt places windows in device-independent pixels, so no scaling factor enters the sums.
class CentreKeeper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY openedChanged)

public:
    explicit CentreKeeper(QObject *parent = nullptr);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool opened() const noexcept { return m_opened; }

    // Half the change of height, rounded to the nearest whole pixel (halves to even),
    // saturated to an int; 0 for a change that is not a number.
    static int Shift(double oldHeight, double newHeight);
    // The frame's new top edge: the current one less the shift, but not above the
    // working area's top when that is known.
    static int NewTop(int top, int shift, std::optional<int> areaTop);

signals:
    void windowChanged();
    void openedChanged();

private:
    void Shown(bool visible);
    void Resized(int height);

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_visible;
    QMetaObject::Connection m_height;
    int m_lastHeight = 0;
    bool m_opened = false;
};

}
