#include "shell/views/assistant/AssistantThumbnail.h"

#include "shell/ImageBytes.h"

#include <QPainter>

#include <algorithm>

namespace Tarnwell::Desktop::Views {

AssistantThumbnail::AssistantThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setClip(true);
}

void AssistantThumbnail::SetBytes(const QByteArray &bytes)
{
    if (bytes.isSharedWith(m_bytes) || (bytes.isEmpty() && m_bytes.isEmpty()))
        return;
    m_bytes = bytes;
    m_image = ImageBytes::Convert(QVariant(m_bytes));
    emit bytesChanged();
    update();
}

void AssistantThumbnail::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF area = boundingRect();
    const qreal scale = std::max(area.width() / m_image.width(), area.height() / m_image.height());
    QRectF target(0, 0, m_image.width() * scale, m_image.height() * scale);
    target.moveCenter(area.center());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(area);
    painter->drawImage(target, m_image);
}

}
