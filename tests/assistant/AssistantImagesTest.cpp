#include "assistant/AssistantException.h"
#include "assistant/AssistantImages.h"
#include "core/Errors.h"
#include "support/TestMain.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace Tarnwell::Assistant;
using Tarnwell::Core::FileNotFoundException;
using Tarnwell::Core::IOException;

Q_DECLARE_METATYPE(Tarnwell::Assistant::AssistantImage)

namespace {

AssistantImage Png(QString data = QStringLiteral("QUJD"))
{
    return {QStringLiteral("image/png"), std::move(data)};
}

QString Base64Of(qsizetype bytes)
{
    return QString::fromLatin1(QByteArray(bytes, 'x').toBase64());
}

// The sentence Check throws, or the empty text when it passes.
QString CheckError(const QList<AssistantImage> &images)
{
    try {
        AssistantImages::Check(images);
        return {};
    } catch (const AssistantException &e) {
        return e.message();
    }
}

// A device that never ends, as a pipe fed from elsewhere would.
class EndlessDevice : public QIODevice
{
public:
    EndlessDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 readCount = 0;

protected:
    qint64 readData(char *data, qint64 max) override
    {
        std::fill(data, data + max, 'z');
        readCount += max;
        return max;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
};

class ScopedLocale
{
public:
    explicit ScopedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

}

class AssistantImagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void checkFollowsItsRulesInOrder_data()
    {
        QTest::addColumn<QList<AssistantImage>>("images");
        QTest::addColumn<QString>("error");
        const AssistantImage bmp{QStringLiteral("image/bmp"), QStringLiteral("!!")};

        QTest::newRow("none") << QList<AssistantImage>{} << QString();
        QTest::newRow("four") << QList<AssistantImage>(4, Png()) << QString();
        QTest::newRow("five, counted before any is looked at")
            << QList<AssistantImage>(5, bmp) << QStringLiteral("A question can carry up to 4 images; this one has 5.");
        QTest::newRow("bmp") << QList<AssistantImage>{bmp}
                             << QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not image/bmp.");
        QTest::newRow("no media type") << QList<AssistantImage>{{QString(), QStringLiteral("QUJD")}}
                                       << QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not .");
        QTest::newRow("capitals pass") << QList<AssistantImage>{{QStringLiteral("IMAGE/PNG"), QStringLiteral("QUJD")}}
                                       << QString();
        QTest::newRow("jpeg gif webp") << QList<AssistantImage>{{QStringLiteral("image/jpeg"), QStringLiteral("QUJD")},
                                                                {QStringLiteral("image/gif"), QStringLiteral("QUJD")},
                                                                {QStringLiteral("image/webp"), QStringLiteral("QUJD")}}
                                       << QString();
        QTest::newRow("image/jpg is not a media type")
            << QList<AssistantImage>{{QStringLiteral("image/jpg"), QStringLiteral("QUJD")}}
            << QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not image/jpg.");
        QTest::newRow("the second image fails")
            << QList<AssistantImage>{Png(), bmp} << QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not image/bmp.");

        const QString notBase64 = QStringLiteral("An image's data is not base64.");
        QTest::newRow("empty data") << QList<AssistantImage>{Png(QString())} << notBase64;
        QTest::newRow("blank data") << QList<AssistantImage>{Png(QStringLiteral(" \r\n"))} << notBase64;
        QTest::newRow("bad letter") << QList<AssistantImage>{Png(QStringLiteral("QU*D"))} << notBase64;
        QTest::newRow("url-safe letters") << QList<AssistantImage>{Png(QStringLiteral("QU-_"))} << notBase64;
        QTest::newRow("not whole groups") << QList<AssistantImage>{Png(QStringLiteral("QUJDR"))} << notBase64;
        QTest::newRow("padding inside") << QList<AssistantImage>{Png(QStringLiteral("QQ==QUJD"))} << notBase64;
        QTest::newRow("three pads") << QList<AssistantImage>{Png(QStringLiteral("Q==="))} << notBase64;
        QTest::newRow("white space inside passes")
            << QList<AssistantImage>{Png(QStringLiteral(" QU JD\r\nQU\tI= "))} << QString();
        QTest::newRow("media type before data")
            << QList<AssistantImage>{{QStringLiteral("image/tiff"), QString()}}
            << QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not image/tiff.");
    }

    void checkFollowsItsRulesInOrder()
    {
        QFETCH(QList<AssistantImage>, images);
        QFETCH(QString, error);
        QCOMPARE(CheckError(images), error);
    }

    void absentListPasses()
    {
        AssistantImages::Check(AssistantList<AssistantImage>());
        QVERIFY_THROWS_EXCEPTION(AssistantException,
                                 AssistantImages::Check(AssistantListOf<AssistantImage>({Png(QString())})));
    }

    void sizeLimitIsFourMillionBytes_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("exactly the limit") << qsizetype(4'000'000) << QString();
        QTest::newRow("one byte over") << qsizetype(4'000'001)
                                       << QStringLiteral("An image can be up to 4 MB; this one is 4 MB.");
        QTest::newRow("4.2 million") << qsizetype(4'200'000)
                                     << QStringLiteral("An image can be up to 4 MB; this one is 4.2 MB.");
        QTest::newRow("rounds to one decimal") << qsizetype(4'050'000)
                                               << QStringLiteral("An image can be up to 4 MB; this one is 4.1 MB.");
        QTest::newRow("rounds up to a whole") << qsizetype(4'960'000)
                                              << QStringLiteral("An image can be up to 4 MB; this one is 5 MB.");
    }

    void sizeLimitIsFourMillionBytes()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(QString, error);
        const QString data = Base64Of(bytes);
        QCOMPARE(qsizetype(AssistantImages::BytesOf(data)), bytes);
        QCOMPARE(CheckError({Png(data)}), error);
    }

    void sizeUsesTheUsersNumberFormatWithoutGrouping()
    {
        const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(CheckError({Png(Base64Of(4'200'000))}), QStringLiteral("An image can be up to 4 MB; this one is 4,2 MB."));
        QVERIFY_THROWS_EXCEPTION(AssistantException, AssistantImages::CheckSize(1'234'500'000));
        try {
            AssistantImages::CheckSize(1'234'500'000);
        } catch (const AssistantException &e) {
            QCOMPARE(e.message(), QStringLiteral("An image can be up to 4 MB; this one is 1234,5 MB."));
        }
    }

    void bytesOfWorksFromTheLengthAlone_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<int>("bytes");
        QTest::newRow("ABC") << QStringLiteral("QUJD") << 3;
        QTest::newRow("AB") << QStringLiteral("QUI=") << 2;
        QTest::newRow("A") << QStringLiteral("QQ==") << 1;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("not decoded") << QStringLiteral("????????") << 6;
    }

    void bytesOfWorksFromTheLengthAlone()
    {
        QFETCH(QString, base64);
        QFETCH(int, bytes);
        QCOMPARE(AssistantImages::BytesOf(base64), bytes);
    }

    void readFileGivesTheBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n");
        file.close();
        QCOMPARE(AssistantImages::ReadFile(path), QByteArray("\x89PNG\r\n\x1a\n"));
    }

    void readFileChecksTheSizeFirst_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("at the limit") << qint64(4'000'000) << QString();
        QTest::newRow("one byte over") << qint64(4'000'001) << QStringLiteral("An image can be up to 4 MB; this one is 4 MB.");
        // Far larger than memory allows: refused from its size alone.
        QTest::newRow("huge") << qint64(64'000'000'000) << QStringLiteral("An image can be up to 4 MB; this one is 64000 MB.");
    }

    void readFileChecksTheSizeFirst()
    {
        QFETCH(qint64, size);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: takes no disk space
        file.close();
        try {
            const QByteArray bytes = AssistantImages::ReadFile(path);
            QVERIFY(error.isEmpty());
            QCOMPARE(bytes.size(), size);
        } catch (const AssistantException &e) {
            QCOMPARE(e.message(), error);
        }
    }

    void readStopsJustPastTheLimitOnAStreamOfUnknownSize()
    {
        EndlessDevice device;
        try {
            AssistantImages::Read(device);
            QFAIL("an endless stream was accepted");
        } catch (const AssistantException &e) {
            QCOMPARE(e.message(), QStringLiteral("An image can be up to 4 MB; this one is 4 MB."));
        }
        QVERIFY(device.readCount <= 4'000'001 + 64 * 1024);
    }

    void readFileFailuresAreIoErrors()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(FileNotFoundException, AssistantImages::ReadFile(dir.filePath(QStringLiteral("none.png"))));
        QVERIFY_THROWS_EXCEPTION(IOException, AssistantImages::ReadFile(dir.path()));
    }
};

TARNWELL_TEST_MAIN(AssistantImagesTest)
#include "AssistantImagesTest.moc"
