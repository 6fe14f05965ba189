#include "shell/views/CoverImage.h"
#include "support/TestMain.h"
#include "support/app/ImageFiles.h"

#include <QImage>
#include <QPainter>

using Tarnwell::Desktop::Views::CoverImage;
using Shape = CoverImage::ClipShape;

namespace {

// A picture whose left half is blue and right half red, so a test sees which part of it
// was cut off.
QByteArray TwoColourPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    return Tarnwell::Testing::App::Encoded(image);
}

// The item painted at (10, 10) on a larger transparent canvas, so anything drawn
// outside the item shows.
QImage Painted(CoverImage &item)
{
    QImage canvas(int(item.width()) + 20, int(item.height()) + 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.translate(10, 10);
    item.paint(&painter);
    painter.end();
    return canvas;
}

}

class CoverImageTest : public QObject
{
    Q_OBJECT

private slots:
    void coversTheItemInsideItsShape_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<bool>("cornersDrawn");
        QTest::newRow("rectangle") << Shape::Rectangle << true;
        QTest::newRow("circle") << Shape::Circle << false;
    }

    void coversTheItemInsideItsShape()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, cornersDrawn);
        CoverImage item;
        QCOMPARE(item.Shape(), Shape::Rectangle);
        QSignalSpy shapeChanged(&item, &CoverImage::clipShapeChanged);
        item.SetShape(shape);
        QCOMPARE(shapeChanged.size(), shape == Shape::Rectangle ? 0 : 1);
        item.setSize(QSizeF(40, 40));
        // Four times as wide as high: scaled to the item's height, the outer halves of
        // each colour are cut off.
        item.SetBytes(TwoColourPng(160, 40));
        QVERIFY(item.HasImage());

        const QImage canvas = Painted(item);
        QCOMPARE(QColor(canvas.pixel(15, 30)).rgb(), QColor(Qt::blue).rgb());
        QCOMPARE(QColor(canvas.pixel(45, 30)).rgb(), QColor(Qt::red).rgb());
        // Nothing outside the item, though the scaled picture reaches far beyond it.
        QCOMPARE(qAlpha(canvas.pixel(5, 30)), 0);
        QCOMPARE(qAlpha(canvas.pixel(55, 30)), 0);
        // The corners belong to the rectangle, not to the circle.
        QCOMPARE(qAlpha(canvas.pixel(11, 11)) == 255, cornersDrawn);
        QCOMPARE(qAlpha(canvas.pixel(48, 48)) == 255, cornersDrawn);
        QCOMPARE(qAlpha(canvas.pixel(11, 11)) == 0, !cornersDrawn);
    }

    void unreadableBytesDrawNothing()
    {
        CoverImage item;
        item.setSize(QSizeF(20, 20));
        QSignalSpy changed(&item, &CoverImage::bytesChanged);
        item.SetBytes(QByteArray("not an image at all"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!item.HasImage());
        const QImage canvas = Painted(item);
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                QCOMPARE(qAlpha(canvas.pixel(x, y)), 0);
    }
};

TARNWELL_GUI_TEST_MAIN(CoverImageTest)
#include "CoverImageTest.moc"
