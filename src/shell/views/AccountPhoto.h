#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Views {

// The account button's photo: image bytes drawn inside a circle, scaled to cover it
// whole with their proportions kept and the excess cut off. Bytes that are not a
// readable image (ImageBytes gives none) draw nothing.
class AccountPhoto : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ Bytes WRITE SetBytes NOTIFY bytesChanged)
    // A readable image is shown.
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY bytesChanged)

public:
    explicit AccountPhoto(QQuickItem *parent = nullptr);

    const QByteArray &Bytes() const noexcept { return m_bytes; }
    void SetBytes(const QByteArray &bytes);
    bool HasImage() const noexcept { return !m_image.isNull(); }
    const QImage &Image() const noexcept { return m_image; }

    void paint(QPainter *painter) override;

signals:
    void bytesChanged();

private:
    QByteArray m_bytes;
    QImage m_image;
};

}
