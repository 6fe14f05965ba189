#include "core/Errors.h"
#include "shell/ImageBytes.h"
#include "support/TestMain.h"
#include "support/app/ImageFiles.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Desktop::ImageBytes;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    return Tarnwell::Testing::App::Encoded(image, format);
}

QImage picture()
{
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setPixel(3, 2, qRgba(0, 0, 255, 255));
    return image;
}

}

class ImageBytesTest : public QObject
{
    Q_OBJECT

private slots:
    void unreadableValuesGiveNoImage_data()
    {
        QTest::addColumn<QVariant>("value");
        QByteArray random(4096, Qt::Uninitialized);
        QRandomGenerator generator(1234);
        for (char &byte : random)
            byte = char(generator.bounded(256));
        const QByteArray png = encoded(picture(), "PNG");
        QTest::newRow("null") << QVariant();
        QTest::newRow("empty bytes") << QVariant(QByteArray());
        QTest::newRow("text") << QVariant(QStringLiteral("iVBORw0KGgo="));
        QTest::newRow("text of a PNG") << QVariant(QString::fromLatin1(png));
        QTest::newRow("random bytes") << QVariant(random);
        QTest::newRow("truncated PNG") << QVariant(png.left(png.size() / 2));
        QTest::newRow("PNG signature only") << QVariant(png.left(8));
    }

    void unreadableValuesGiveNoImage()
    {
        QFETCH(QVariant, value);
        QVERIFY(ImageBytes::Convert(value).isNull());
    }

    void imagesGiveTheirBitmap_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << QByteArray("PNG");
        QTest::newRow("BMP") << QByteArray("BMP");
        QTest::newRow("JPEG") << QByteArray("JPEG");
    }

    void imagesGiveTheirBitmap()
    {
        QFETCH(QByteArray, format);
        const QImage image = ImageBytes::Convert(QVariant(encoded(picture(), format.constData())));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(7, 5));
        if (format != "JPEG")
            QCOMPARE(QColor(image.pixel(3, 2)), QColor(Qt::blue));
    }

    void convertingBackIsNotSupported()
    {
        QVERIFY_THROWS_EXCEPTION(InvalidOperationException, ImageBytes::ConvertBack(picture()));
    }
};

TARNWELL_GUI_TEST_MAIN(ImageBytesTest)
#include "ImageBytesTest.moc"
