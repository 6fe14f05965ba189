#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Views {

// An attached image's thumbnail: its bytes decoded by the shared image converter and
// drawn to fill the item with their proportions kept, the excess cut off, so every
// thumbnail keeps its size whatever the picture's shape. Bytes that are not a readable
// image draw nothing.
class AssistantThumbnail : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ Bytes WRITE SetBytes NOTIFY bytesChanged)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY bytesChanged)

public:
    explicit AssistantThumbnail(QQuickItem *parent = nullptr);

    const QByteArray &Bytes() const noexcept { return m_bytes; }
    void SetBytes(const QByteArray &bytes);
    bool HasImage() const noexcept { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void bytesChanged();

private:
    QByteArray m_bytes;
    QImage m_image;
};

}
