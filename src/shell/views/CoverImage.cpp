#include "shell/views/CoverImage.h"

#include "shell/ImageBytes.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Tarnwell::Desktop::Views {

CoverImage::CoverImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setClip(true);
}

void CoverImage::SetBytes(const QByteArray &bytes)
{
    if (bytes.isSharedWith(m_bytes) || (bytes.isEmpty() && m_bytes.isEmpty()))
        return;
    m_bytes = bytes;
    m_image = ImageBytes::Convert(QVariant(m_bytes));
    emit bytesChanged();
    update();
}

void CoverImage::SetShape(ClipShape shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    emit clipShapeChanged();
    update();
}

void CoverImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF area = boundingRect();
    const qreal scale = std::max(area.width() / m_image.width(), area.height() / m_image.height());
    QRectF target(0, 0, m_image.width() * scale, m_image.height() * scale);
    target.moveCenter(area.center());

    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (m_shape == ClipShape::Circle) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter->setClipPath(circle);
    } else {
        painter->setClipRect(area);
    }
    painter->drawImage(target, m_image);
}

}
