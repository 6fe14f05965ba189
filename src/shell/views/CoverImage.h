#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Views {

// Image bytes drawn to cover the whole item with their proportions kept and the excess
// cut off, inside a rectangle (an attached image's thumbnail) or a circle (the account
// button's photo). Bytes that are not a readable image (ImageBytes gives none) draw
// nothing.
class CoverImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ Bytes WRITE SetBytes NOTIFY bytesChanged)
    // A readable image is shown.
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY bytesChanged)
    // The outline the image is cut to.
    Q_PROPERTY(ClipShape clipShape READ Shape WRITE SetShape NOTIFY clipShapeChanged)

public:
    enum class ClipShape { Rectangle, Circle };
    Q_ENUM(ClipShape)

    explicit CoverImage(QQuickItem *parent = nullptr);

    const QByteArray &Bytes() const noexcept { return m_bytes; }
    void SetBytes(const QByteArray &bytes);
    bool HasImage() const noexcept { return !m_image.isNull(); }
    const QImage &Image() const noexcept { return m_image; }
    ClipShape Shape() const noexcept { return m_shape; }
    void SetShape(ClipShape shape);

    void paint(QPainter *painter) override;

signals:
    void bytesChanged();
    void clipShapeChanged();

private:
    QByteArray m_bytes;
    QImage m_image;
    ClipShape m_shape = ClipShape::Rectangle;
};

}
