#pragma once

// Image file bytes made in memory, for tests that hand pictures to the program.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace Tarnwell::Testing::App {

// The image as a file of that format ("PNG", "JPG", ...) holds it.
inline QByteArray Encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG file of one colour.
inline QByteArray SolidPng(int width, int height, const QColor &colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return Encoded(image);
}

}
