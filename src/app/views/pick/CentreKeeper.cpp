#include "app/views/pick/CentreKeeper.h"

#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Views {

CentreKeeper::CentreKeeper(QObject *parent)
    : QObject(parent)
{
}

void CentreKeeper::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    disconnect(m_visible);
    disconnect(m_height);
    m_window = window;
    if (window) {
        m_lastHeight = window->height();
        m_visible = connect(window, &QWindow::visibleChanged, this, &CentreKeeper::Shown);
        m_height = connect(window, &QWindow::heightChanged, this, &CentreKeeper::Resized);
        if (window->isVisible())
            Shown(true);
    }
    emit windowChanged();
}

void CentreKeeper::Shown(bool visible)
{
    if (!visible || m_opened)
        return;
    // After the steps that show and place the window have run.
    QTimer::singleShot(0, this, [this] {
        if (m_opened || !m_window || !m_window->isVisible())
            return;
        m_opened = true;
        m_lastHeight = m_window->height();
        emit openedChanged();
    });
}

void CentreKeeper::Resized(int height)
{
    const int oldHeight = std::exchange(m_lastHeight, height);
    if (!m_opened || !m_window)
        return;
    const int shift = Shift(oldHeight, height);
    if (shift == 0)
        return;
    std::optional<int> areaTop;
    if (const QScreen *screen = m_window->screen())
        areaTop = screen->availableGeometry().top();
    const QPoint frame = m_window->framePosition();
    m_window->setFramePosition(QPoint(frame.x(), NewTop(frame.y(), shift, areaTop)));
}

int CentreKeeper::Shift(double oldHeight, double newHeight)
{
    const double half = (newHeight - oldHeight) * 0.5;
    if (std::isnan(half))
        return 0;
    // The default rounding mode sends halves to the even neighbour.
    const double rounded = std::nearbyint(half);
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

int CentreKeeper::NewTop(int top, int shift, std::optional<int> areaTop)
{
    const long long moved = static_cast<long long>(top) - shift;
    long long clamped = std::clamp<long long>(moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (areaTop)
        clamped = std::max<long long>(clamped, *areaTop);
    return static_cast<int>(clamped);
}

}
