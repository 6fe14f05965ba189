#include "shell/ImageBytes.h"

#include "core/Errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace Tarnwell::Desktop {

QImage ImageBytes::Convert(const QVariant &value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty())
        return {};
    QBuffer stream(&bytes);
    if (!stream.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&stream);
    QImage image;
    // A damaged or truncated image is no image at all, not the part that could be read.
    if (!reader.read(&image))
        return {};
    return image;
}

QVariant ImageBytes::ConvertBack(const QImage &)
{
    throw Core::InvalidOperationException(QStringLiteral("Images are not converted back to bytes."));
}

}
