#pragma once

// Reads a rendered window's pixels the way a contrast checker does: the contrast ratio of
// WCAG 2.1 between a text's glyphs and what lies behind them, between a control's edge
// and the background around it, and between a focus ring and that background.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Tarnwell::Testing::Contrast {

inline double Channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double Luminance(QRgb rgb)
{
    return 0.2126 * Channel(qRed(rgb)) + 0.7152 * Channel(qGreen(rgb)) + 0.0722 * Channel(qBlue(rgb));
}

inline double Ratio(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QString Name(QRgb rgb)
{
    return QColor(rgb).name();
}

// One reading that fell short.
struct Finding {
    QString What;
    double Ratio = 0;
};

// A window's picture with its scale, read in item coordinates.
class Picture
{
public:
    explicit Picture(QQuickWindow &window)
        : m_image(window.grabWindow().convertToFormat(QImage::Format_RGB32))
        , m_scale(window.width() > 0 ? double(m_image.width()) / window.width() : 1.0)
    {
    }

    const QImage &Image() const { return m_image; }
    bool IsNull() const { return m_image.isNull(); }

    // The part of the item's rectangle that shows: inside the window and every clipping
    // ancestor, in image pixels.
    QRect Shown(const QQuickItem &item, QRectF local) const
    {
        QRectF scene = item.mapRectToScene(local);
        for (const QQuickItem *parent = item.parentItem(); parent; parent = parent->parentItem()) {
            if (parent->clip())
                scene &= parent->mapRectToScene(parent->boundingRect());
        }
        const QRectF pixels(scene.x() * m_scale, scene.y() * m_scale, scene.width() * m_scale,
                            scene.height() * m_scale);
        return pixels.toAlignedRect() & m_image.rect();
    }

    std::optional<QRgb> At(QPointF scene) const
    {
        const QPoint p(int(std::floor(scene.x() * m_scale)), int(std::floor(scene.y() * m_scale)));
        if (!m_image.rect().contains(p))
            return std::nullopt;
        return m_image.pixel(p) | 0xFF000000u;
    }

    // The commonest colour of the area: what lies behind a text.
    QRgb Mode(const QRect &area) const
    {
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[m_image.pixel(x, y) | 0xFF000000u];
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return best;
    }

    // The pixel of the area that stands out most from the background: a glyph's core.
    QRgb Strongest(const QRect &area, QRgb background) const
    {
        QRgb best = background;
        double ratio = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = m_image.pixel(x, y) | 0xFF000000u;
                const double r = Ratio(pixel, background);
                if (r > ratio) {
                    ratio = r;
                    best = pixel;
                }
            }
        return best;
    }

private:
    QImage m_image;
    double m_scale;
};

// Disabled parts may be faint, except labels that only look like menu items (the account
// menu's header), which are read like any text.
inline bool ReadWhenDisabled(const QQuickItem &item)
{
    return item.objectName().startsWith(QLatin1StringView("AccountHeader"));
}

inline bool Shows(const QQuickItem &item)
{
    if (!item.isVisible() || (!item.isEnabled() && !ReadWhenDisabled(item)) || item.width() < 1 || item.height() < 1)
        return false;
    for (const QQuickItem *at = &item; at; at = at->parentItem()) {
        if (at->opacity() < 0.99)
            return false;
    }
    return true;
}

inline QString Describe(const QQuickItem &item)
{
    QString name = item.objectName();
    for (const QQuickItem *parent = item.parentItem(); name.isEmpty() && parent; parent = parent->parentItem())
        name = parent->objectName();
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(item.metaObject()->className()), name);
}

// Where a text item's glyphs are: its content box within its paddings and alignment.
inline QRectF GlyphBox(const QQuickItem &text)
{
    const double contentWidth = text.property("contentWidth").toDouble();
    const double contentHeight = text.property("contentHeight").toDouble();
    const double left = text.property("leftPadding").toDouble();
    const double right = text.property("rightPadding").toDouble();
    const double top = text.property("topPadding").toDouble();
    const double bottom = text.property("bottomPadding").toDouble();
    const double width = std::min(contentWidth, text.width() - left - right);
    const double height = std::min(contentHeight, text.height() - top - bottom);
    const int alignment = text.property("effectiveHorizontalAlignment").toInt();
    double x = left;
    if (alignment & Qt::AlignRight)
        x = text.width() - right - width;
    else if (alignment & Qt::AlignHCenter)
        x = left + (text.width() - left - right - width) / 2;
    const int vertical = text.property("verticalAlignment").toInt();
    double y = top;
    if (vertical & Qt::AlignBottom)
        y = text.height() - bottom - height;
    else if (vertical & Qt::AlignVCenter)
        y = top + (text.height() - top - bottom - height) / 2;
    return QRectF(x, y, width, height);
}

inline bool IsText(const QQuickItem &item)
{
    const QByteArray type = item.metaObject()->className();
    return item.inherits("QQuickText") || item.inherits("QQuickTextInput") || item.inherits("QQuickTextEdit") ||
           type.startsWith("QQuickText");
}

// Every shown text with glyphs on screen: at least 4.5:1 against what is behind it.
inline void CheckTexts(const QQuickItem &root, const Picture &picture, QList<Finding> &findings, int &checked)
{
    const QList<QQuickItem *> children = root.childItems();
    for (const QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (IsText(*child) && Shows(*child)) {
            const QString text = child->property("text").toString();
            const QString shown = child->property("displayText").isValid() ? child->property("displayText").toString()
                                                                           : text;
            if (!shown.trimmed().isEmpty()) {
                const QRect area = picture.Shown(*child, GlyphBox(*child));
                if (area.width() >= 3 && area.height() >= 6) {
                    const QRgb background = picture.Mode(area);
                    const QRgb glyph = picture.Strongest(area, background);
                    const double ratio = Ratio(glyph, background);
                    ++checked;
                    if (ratio < 4.5)
                        findings.append({QStringLiteral("text \"%1\" of %2: %3 on %4")
                                             .arg(shown.left(40), Describe(*child), Name(glyph), Name(background)),
                                         ratio});
                }
            }
        }
        CheckTexts(*child, picture, findings, checked);
    }
}

// The edge of a control's frame (a text box's background, a check box's indicator) at the
// middle of its left side, against the background two pixels further out.
inline std::optional<double> EdgeRatio(const QQuickItem &frame, const Picture &picture, QRgb *edgeOut = nullptr,
                                       QRgb *outsideOut = nullptr)
{
    const QPointF middle = frame.mapToScene(QPointF(0, frame.height() / 2));
    const std::optional<QRgb> outside = picture.At(middle - QPointF(3, 0));
    if (!outside)
        return std::nullopt;
    double best = 1;
    QRgb edge = *outside;
    for (double dx : {0.0, 0.5, 1.0}) {
        const std::optional<QRgb> pixel = picture.At(middle + QPointF(dx, 0));
        if (pixel && Ratio(*pixel, *outside) > best) {
            best = Ratio(*pixel, *outside);
            edge = *pixel;
        }
    }
    if (edgeOut)
        *edgeOut = edge;
    if (outsideOut)
        *outsideOut = *outside;
    return best;
}

}
