#include "support/TestMain.h"

#include "TdsTokenText.h"
#include "sql/tds/PacketReader.h"
#include "sql/tds/PacketWriter.h"

using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing::TdsWire::Bytes;
using namespace TdsTokenText;

class TdsPacketFramingTest : public QObject
{
    Q_OBJECT

private slots:
    void headerIsBigEndianLengthAndSpid()
    {
        PacketHeader header;
        header.type = PacketType::SqlBatch;
        header.status = PacketStatus::EndOfMessage;
        header.length = 0x0123;
        header.spid = 0x4567;
        header.packetId = 9;
        char bytes[8];
        header.writeTo(bytes);
        QCOMPARE(QByteArray(bytes, 8), hex("0101012345670900"));
        const PacketHeader read = PacketHeader::readFrom(bytes);
        QCOMPARE(read.length, 0x0123);
        QCOMPARE(read.spid, 0x4567);
        QVERIFY(read.isEndOfMessage());
    }

    void writerSplitsAtPacketSize_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<int>("packets");
        QTest::newRow("empty") << 0 << 512 << 1;
        QTest::newRow("fits") << 504 << 512 << 1;
        QTest::newRow("one over") << 505 << 512 << 2;
        QTest::newRow("many") << 20000 << 4096 << 5;
        QTest::newRow("size below minimum is raised") << 1000 << 100 << 2;
    }

    void writerSplitsAtPacketSize()
    {
        QFETCH(int, payloadSize);
        QFETCH(int, packetSize);
        QFETCH(int, packets);
        QByteArray payload(payloadSize, Qt::Uninitialized);
        for (int i = 0; i < payloadSize; ++i)
            payload[i] = char(i * 7);
        const QByteArray framed = PacketWriter::frame(PacketType::TabularResult, payload, packetSize);

        PacketReader reader;
        reader.feed(framed);
        QByteArray joined;
        int count = 0;
        while (auto packet = reader.next()) {
            ++count;
            QCOMPARE(packet->header.type, PacketType::TabularResult);
            QCOMPARE(int(packet->header.packetId), count);
            QCOMPARE(packet->header.isEndOfMessage(), count == packets);
            QVERIFY(packet->header.length <= std::max(packetSize, PacketWriter::MinimumPacketSize));
            joined += packet->payload;
        }
        QCOMPARE(count, packets);
        QCOMPARE(joined, payload);
        QCOMPARE(reader.buffered(), 0);
    }

    void readerWaitsForWholePacketsAtEveryCut()
    {
        const QByteArray framed = PacketWriter::frame(PacketType::TabularResult, QByteArray(1000, 'x'), 512)
            + PacketWriter::frame(PacketType::TabularResult, QByteArray("yz"), 512);
        for (qsizetype cut = 0; cut <= framed.size(); ++cut) {
            PacketReader reader;
            QList<QByteArray> payloads;
            reader.feed(QByteArrayView(framed).first(cut));
            while (auto packet = reader.next())
                payloads.append(packet->payload);
            reader.feed(QByteArrayView(framed).sliced(cut));
            while (auto packet = reader.next())
                payloads.append(packet->payload);
            QCOMPARE(payloads.size(), 3);
            QCOMPARE(payloads[0] + payloads[1], QByteArray(1000, 'x'));
            QCOMPARE(payloads[2], QByteArray("yz"));
        }
    }

    void impossibleHeadersAreErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("shorter than itself") << hex("0401000400000100");
        QTest::newRow("a request type") << hex("0101000900000100ff");
        QTest::newRow("not TDS at all") << QByteArray("HTTP/1.1 400 Bad Request\r\n");
    }

    void impossibleHeadersAreErrors()
    {
        QFETCH(QByteArray, bytes);
        PacketReader reader;
        reader.feed(bytes);
        QVERIFY_THROWS_EXCEPTION(ProtocolException, reader.next());
    }

    void attentionIsAHeaderOnly()
    {
        const QByteArray framed = PacketWriter::frame(PacketType::Attention, {}, 4096);
        QCOMPARE(framed, hex("0601000800000100"));
    }
};

TARNWELL_TEST_MAIN(TdsPacketFramingTest)
#include "TdsPacketFramingTest.moc"
