#pragma once

#include <QImage>
#include <QVariant>

namespace Tarnwell::Desktop {

// The one converter from image bytes to a bitmap for image views: anything it cannot
// read gives no image (a null QImage), never an error. Stateless; decodes on the calling
// thread (the UI thread for a binding), so a large image is decoded there.
class ImageBytes
{
public:
    ImageBytes() = delete;

    // A byte array holding an image in a format Qt reads gives that image; null, an empty
    // array, any other type, and bytes that are not a whole readable image give none.
    static QImage Convert(const QVariant &value);
    // Bitmaps are never turned back into bytes: InvalidOperationException.
    [[noreturn]] static QVariant ConvertBack(const QImage &image);
};

}
