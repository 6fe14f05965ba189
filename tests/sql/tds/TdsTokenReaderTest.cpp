#include "support/TestMain.h"

#include "TdsTokenText.h"

using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing::TdsWire::Bytes;
using namespace TdsTokenText;

namespace {

const QByteArray intColumn = column(hex("38"), QStringLiteral("n"));
const QByteArray finalDone = done(0xFD, 0x0000, 0, 0);

}

class TdsTokenReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("done without count bit keeps no count")
            << done(0xFD, 0x0000, 0xC1, 7) << QStringList{"DONE status=0 cmd=c1 count=none", "END"};
        QTest::newRow("done with count")
            << done(0xFD, 0x0010, 0xC3, 3) << QStringList{"DONE status=10 cmd=c3 count=3", "END"};
        QTest::newRow("doneinproc and doneproc")
            << done(0xFF, 0x0011, 0xC5, 1) + done(0xFE, 0x0000, 0xE0, 0)
            << QStringList{"DONEINPROC status=11 cmd=c5 count=1", "DONEPROC status=0 cmd=e0 count=none", "END"};
        QTest::newRow("done with attention")
            << done(0xFD, 0x0020, 0, 0) << QStringList{"DONE status=20 cmd=0 count=none", "END"};
        QTest::newRow("error")
            << message(true, 208, 1, 16, QStringLiteral("Invalid object name 'x'."), QStringLiteral("srv"), QString(), 3) + finalDone
            << QStringList{"ERROR 208/1/16 'Invalid object name 'x'.' server=srv proc= line=3", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("info from a procedure")
            << message(false, 50000, 2, 0, QStringLiteral("hello"), QStringLiteral("srv"), QStringLiteral("dbo.p"), 12) + finalDone
            << QStringList{"INFO 50000/2/0 'hello' server=srv proc=dbo.p line=12", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("loginack")
            << loginAck(QStringLiteral("Microsoft SQL Server"), 16, 0, 4135)
            << QStringList{"LOGINACK 74000004 Microsoft SQL Server 16.00.4135", "END"};
        QTest::newRow("envchange database and packet size")
            << envText(1, QStringLiteral("Sales"), QStringLiteral("master")) + envText(4, QStringLiteral("8000"), QStringLiteral("4096"))
            << QStringList{"ENVCHANGE 1 'Sales' 'master'  ", "ENVCHANGE 4 '8000' '4096'  ", "END"};
        QTest::newRow("envchange language")
            << envText(2, QStringLiteral("us_english"), QString()) << QStringList{"ENVCHANGE 2 'us_english' ''  ", "END"};
        QTest::newRow("envchange collation")
            << envBytes(7, hex("0904d00034"), QByteArray()) << QStringList{"ENVCHANGE 7 '' '' 0904d00034 ", "END"};
        QTest::newRow("envchange transactions")
            << envBytes(8, hex("0100000000000000"), QByteArray()) + envBytes(9, QByteArray(), hex("0100000000000000"))
                   + envBytes(10, QByteArray(), hex("0200000000000000")) + envBytes(17, QByteArray(), hex("0300000000000000"))
            << QStringList{"ENVCHANGE 8 '' '' 0100000000000000 ", "ENVCHANGE 9 '' ''  0100000000000000",
                           "ENVCHANGE 10 '' ''  0200000000000000", "ENVCHANGE 17 '' ''  0300000000000000", "END"};
        QTest::newRow("envchange routing")
            << routing(QStringLiteral("replica.example.com"), 11000) << QStringList{"ENVCHANGE routing replica.example.com:11000", "END"};
        QTest::newRow("envchange of an unknown type is kept without values")
            << envChange(u8(99) + hex("0102030405")) << QStringList{"ENVCHANGE 99 '' ''  ", "END"};
        QTest::newRow("featureextack")
            << u8(0xAE) + u8(0x02) + le32(0) + u8(0x0A) + le32(1) + u8(1) + u8(0xFF)
            << QStringList{"FEATUREEXTACK 2=,10=01", "END"};
        QTest::newRow("fedauthinfo")
            << fedAuthInfo(QStringLiteral("https://login.microsoftonline.com/tenant"), QStringLiteral("https://database.windows.net/"))
            << QStringList{"FEDAUTHINFO https://login.microsoftonline.com/tenant https://database.windows.net/", "END"};
        QTest::newRow("order and returnstatus")
            << u8(0xA9) + le16(4) + le16(1) + le16(3) + u8(0x79) + le32(std::uint32_t(-5))
            << QStringList{"ORDER 1,3", "RETURNSTATUS -5", "END"};
        QTest::newRow("returnvalue")
            << u8(0xAC) + le16(1) + bVarchar(QStringLiteral("@out")) + u8(1) + le32(0) + le16(1) + hex("2604") + u8(4) + le32(77)
            << QStringList{"RETURNVALUE 1 @out int int:77", "END"};
        QTest::newRow("returnvalue with a PLP value")
            << u8(0xAC) + le16(2) + bVarchar(QStringLiteral("@s")) + u8(1) + le32(0) + le16(1) + hex("e7ffff") + collation()
                   + plp(utf16(QStringLiteral("long text")), 4)
            << QStringList{"RETURNVALUE 2 @s nvarchar str:long text", "END"};
        QTest::newRow("sspi")
            << u8(0xED) + le16(3) + hex("a1b2c3") << QStringList{"SSPI a1b2c3", "END"};
        QTest::newRow("result set")
            << colMetadata({intColumn, column(hex("e76400") + collation(), QStringLiteral("name"))})
                   + row({le32(1), le16(6) + utf16(QStringLiteral("ann"))}) + row({le32(2), le16(0xFFFF)})
                   + done(0xFD, 0x0010, 0xC1, 2)
            << QStringList{"COLMETADATA n:int,name:nvarchar", "ROW int:1|str:ann", "ROW int:2|null",
                           "DONE status=10 cmd=c1 count=2", "END"};
        QTest::newRow("nbcrow leaves null columns out")
            << colMetadata({column(hex("2604"), "a"), column(hex("2604"), "b"), column(hex("2604"), "c")})
                   + u8(0xD2) + u8(0x05) + u8(4) + le32(9) + finalDone
            << QStringList{"COLMETADATA a:int,b:int,c:int", "ROW null|int:9|null", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("nbcrow with nine columns has a two-byte bitmap")
            << colMetadata({column(hex("30"), "a"), column(hex("30"), "b"), column(hex("30"), "c"), column(hex("30"), "d"),
                            column(hex("30"), "e"), column(hex("30"), "f"), column(hex("30"), "g"), column(hex("30"), "h"),
                            column(hex("2601"), "i")})
                   + u8(0xD2) + hex("0001") + hex("0102030405060708") + finalDone
            << QStringList{"COLMETADATA a:tinyint,b:tinyint,c:tinyint,d:tinyint,e:tinyint,f:tinyint,g:tinyint,h:tinyint,i:tinyint",
                           "ROW int:1|int:2|int:3|int:4|int:5|int:6|int:7|int:8|null", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("nbcrow with eight columns has a one-byte bitmap")
            << colMetadata({column(hex("2601"), "a"), column(hex("2601"), "b"), column(hex("2601"), "c"), column(hex("2601"), "d"),
                            column(hex("2601"), "e"), column(hex("2601"), "f"), column(hex("2601"), "g"), column(hex("2601"), "h")})
                   + u8(0xD2) + hex("81") + hex("0102" "0103" "0104" "0105" "0106" "0107") + finalDone
            << QStringList{"COLMETADATA a:tinyint,b:tinyint,c:tinyint,d:tinyint,e:tinyint,f:tinyint,g:tinyint,h:tinyint",
                           "ROW null|int:2|int:3|int:4|int:5|int:6|int:7|null", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("nbcrow with sixteen columns has a two-byte bitmap")
            << colMetadata({column(hex("2601"), "a"), column(hex("2601"), "b"), column(hex("2601"), "c"), column(hex("2601"), "d"),
                            column(hex("2601"), "e"), column(hex("2601"), "f"), column(hex("2601"), "g"), column(hex("2601"), "h"),
                            column(hex("2601"), "i"), column(hex("2601"), "j"), column(hex("2601"), "k"), column(hex("2601"), "l"),
                            column(hex("2601"), "m"), column(hex("2601"), "n"), column(hex("2601"), "o"), column(hex("2601"), "p")})
                   + u8(0xD2) + hex("8081")
                   + hex("0101" "0102" "0103" "0104" "0105" "0106" "0107" "010a" "010b" "010c" "010d" "010e" "010f") + finalDone
            << QStringList{"COLMETADATA a:tinyint,b:tinyint,c:tinyint,d:tinyint,e:tinyint,f:tinyint,g:tinyint,h:tinyint,"
                           "i:tinyint,j:tinyint,k:tinyint,l:tinyint,m:tinyint,n:tinyint,o:tinyint,p:tinyint",
                           "ROW int:1|int:2|int:3|int:4|int:5|int:6|int:7|null|null|int:10|int:11|int:12|int:13|int:14|int:15|null",
                           "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("text column carries its table name")
            << colMetadata({column(hex("23ffffff7f") + collation(), QStringLiteral("t"), 1, {"dbo", "notes"})})
                   + row({u8(16) + QByteArray(16, 'p') + QByteArray(8, 't') + le32(2) + "hi"}) + finalDone
            << QStringList{"COLMETADATA t:text@dbo.notes", "ROW str:hi", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("no metadata marker gives an empty set")
            << u8(0x81) + le16(0xFFFF) + finalDone << QStringList{"COLMETADATA ", "DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("tabname, colinfo and offset are skipped")
            << u8(0xA4) + le16(3) + hex("010203") + u8(0xA5) + le16(2) + hex("0102") + u8(0x78) + le32(5) + finalDone
            << QStringList{"DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("unknown tokens are skipped by their kind bits")
            << u8(0x1C) + u8(0x3C) + le64(1) + u8(0x31) + u8(9) + u8(0x2B) + le16(2) + hex("aabb") + finalDone
            << QStringList{"DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("session state is skipped by its four-byte length")
            << u8(0xE4) + le32(5) + hex("0102030405") + finalDone << QStringList{"DONE status=0 cmd=0 count=none", "END"};
        QTest::newRow("empty message") << QByteArray() << QStringList{"END"};
    }

    void tokens()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        QCOMPARE(decodeWhole(message), expected);
        QString problem;
        QVERIFY2(sameAtEveryCut(message, expected, &problem), qPrintable(problem));
    }

    void malformedStreamsThrow_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("message ends inside a token") << done(0xFD, 0, 0, 0).left(7);
        QTest::newRow("message ends inside a length") << u8(0xAA) + u8(0x05);
        QTest::newRow("row before metadata") << row({le32(1)});
        QTest::newRow("unknown variable-count token") << u8(0x02) + hex("00000000");
        QTest::newRow("compute rows are not asked for") << u8(0x88) + le16(0);
        QTest::newRow("error text longer than the token")
            << u8(0xAA) + le16(8) + le32(1) + u8(1) + u8(16) + le16(200);
        QTest::newRow("unknown data type") << colMetadata({column(hex("99"), "x")});
        QTest::newRow("time(5) value of four bytes") << colMetadata({column(hex("2905"), "t")}) + row({u8(4) + leN(1, 4)});
        QTest::newRow("time(4) value of five bytes") << colMetadata({column(hex("2904"), "t")}) + row({u8(5) + leN(1, 5)});
        QTest::newRow("datetime2(5) value of seven bytes")
            << colMetadata({column(hex("2a05"), "t")}) + row({u8(7) + leN(1, 4) + leN(1, 3)});
        QTest::newRow("datetimeoffset(4) value of ten bytes")
            << colMetadata({column(hex("2b04"), "t")}) + row({u8(10) + leN(1, 5) + leN(1, 3) + le16(0)});
        QTest::newRow("int of three bytes") << colMetadata({column(hex("2603"), "x")});
        QTest::newRow("decimal precision 39") << colMetadata({column(hex("6a112700"), "x")});
        QTest::newRow("time scale 8") << colMetadata({column(hex("2908"), "x")});
        QTest::newRow("nvarchar longer than 8000") << colMetadata({column(hex("e7411f") + collation(), "x")});
        QTest::newRow("value longer than its column")
            << colMetadata({column(hex("a70400") + collation(), "x")}) + row({le16(5) + "hello"});
        QTest::newRow("intn value of wrong size") << colMetadata({column(hex("2608"), "x")}) + row({u8(3) + "abc"});
        QTest::newRow("plp chunks past the stated length")
            << colMetadata({column(hex("a5ffff"), "x")}) + row({le64(2) + le32(3) + "abc" + le32(0)});
        QTest::newRow("plp ends short of the stated length")
            << colMetadata({column(hex("a5ffff"), "x")}) + row({le64(4) + le32(3) + "abc" + le32(0)});
        QTest::newRow("odd nvarchar bytes") << colMetadata({column(hex("e71000") + collation(), "x")}) + row({le16(3) + "abc"});
        QTest::newRow("datetime time of day out of range")
            << colMetadata({column(hex("3d"), "x")}) + row({le32(0) + le32(25920000)});
        QTest::newRow("decimal with 39 digits")
            << colMetadata({column(hex("6a112600"), "x")}) + row({u8(17) + u8(1) + hex("00000000000000000000000000000080")});
        QTest::newRow("routing to another protocol")
            << envChange(u8(20) + le16(5) + u8(1) + le16(1433) + le16(0) + le16(0));
        QTest::newRow("fedauthinfo option outside the token")
            << u8(0xEE) + le32(13) + le32(1) + u8(1) + le32(100) + le32(0);
        QTest::newRow("fedauthinfo too long") << u8(0xEE) + le32(1 << 20);
        QTest::newRow("feature ack too long") << u8(0xAE) + u8(1) + le32(1 << 20);
        QTest::newRow("variant too long") << colMetadata({column(hex("62401f0000"), "x")}) + row({le32(9000)});
        QTest::newRow("variant with a base type it cannot hold")
            << colMetadata({column(hex("62401f0000"), "x")}) + row({le32(3) + hex("f100") + "x"});
        QTest::newRow("odd order length") << u8(0xA9) + le16(3) + hex("010203");
    }

    void malformedStreamsThrow()
    {
        QFETCH(QByteArray, message);
        QVERIFY_THROWS_EXCEPTION(ProtocolException, decodeWhole(message));
        for (qsizetype cut = 1; cut < message.size(); ++cut)
            QVERIFY_THROWS_EXCEPTION(ProtocolException, decodeInPieces(message, {cut}));
    }

    void skippedRowsAreReadPastWithoutDecoding()
    {
        const QByteArray message = colMetadata({intColumn, column(hex("a5ffff"), "blob")})
            + row({le32(1), plp(QByteArray(5000, 'b'), 1000)}) + row({le32(2), plp(QByteArray(10, 'c'))})
            + row({le32(3), le64(~0ULL)}) + done(0xFD, 0x10, 0xC1, 3);
        auto skipAfterFirst = [](TokenReader &reader, const Token &token) {
            if (std::holds_alternative<RowToken>(token))
                reader.setKeepRows(false);
        };
        const QStringList expected{"COLMETADATA n:int,blob:varbinary", "ROW int:1|bytes:" + QString(10000, 'b').replace("b", "62").left(10000),
                                   "ROW skipped", "ROW skipped", "DONE status=10 cmd=c1 count=3", "END"};
        const QStringList got = decodeInPieces(message, {40, 41, 900, 5001}, skipAfterFirst);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got[0], expected[0]);
        QCOMPARE(got[1], expected[1]);
        QCOMPARE(got.mid(2), expected.mid(2));
    }

    void longValueSpreadOverManyPacketsIsReadOnce()
    {
        // 4 MiB in 4 KiB packets: re-reading from the start would take minutes under the sanitizers.
        const QByteArray data(4 << 20, 'z');
        const QByteArray message = colMetadata({column(hex("a5ffff"), "blob")}) + row({plp(data, 8000)}) + done(0xFD, 0, 0, 0);
        TokenReader reader;
        QByteArray value;
        for (qsizetype at = 0; at < message.size(); at += 4088) {
            const qsizetype end = std::min<qsizetype>(at + 4088, message.size());
            reader.feed(QByteArrayView(message).sliced(at, end - at), end == message.size());
            Token token;
            while (reader.next(token) == TokenReader::Status::Token) {
                if (auto *rowToken = std::get_if<RowToken>(&token))
                    value = std::get<SqlBytes>(rowToken->values.at(0)).bytes;
            }
        }
        QCOMPARE(value.size(), data.size());
        QVERIFY(value == data);
    }

    void valuesOverTheClientLimitAreRefused()
    {
        const QByteArray message = colMetadata({column(hex("a5ffff"), "blob")}) + row({plp(QByteArray(100, 'a'), 10)});
        TokenReader reader(64);
        reader.feed(message, true);
        Token token;
        QCOMPARE(reader.next(token), TokenReader::Status::Token);
        QVERIFY_THROWS_EXCEPTION(ProtocolException, reader.next(token));
    }

    void hugeAnnouncedLengthsAllocateNothingUpFront()
    {
        // A PLP value that claims 2^62 bytes, and an image that claims 4 GiB, are refused at once.
        Token token;
        for (const QByteArray &value : {le64(1ULL << 62) + le32(1) + "x", u8(16) + QByteArray(24, 'p') + le32(0xFFFFFFFF) + "x"}) {
            const QByteArray message = colMetadata({column(value.size() > 20 ? hex("22ffffff7f") : hex("a5ffff"), "v", 1, {"t"})}) + row({value});
            TokenReader reader;
            reader.feed(message, true);
            QCOMPARE(reader.next(token), TokenReader::Status::Token);
            QVERIFY_THROWS_EXCEPTION(ProtocolException, reader.next(token));
        }
        // One that claims 512 MiB within the limit waits for its bytes without setting them aside.
        const QByteArray message = colMetadata({column(hex("22ffffff7f"), "img", 1, {"t"})})
            + row({u8(16) + QByteArray(24, 'p') + le32(512u << 20) + "x"});
        TokenReader reader;
        reader.feed(message, false);
        QCOMPARE(reader.next(token), TokenReader::Status::Token);
        QCOMPARE(reader.next(token), TokenReader::Status::NeedMore);
    }

    void rowsReadOverRecycledRowsLeaveSharedValuesAlone_data()
    {
        QTest::addColumn<bool>("lent");
        QTest::newRow("copied payload") << false;
        QTest::newRow("lent payload") << true;
    }

    void rowsReadOverRecycledRowsLeaveSharedValuesAlone()
    {
        // Rows are read into the storage of the row handed back: a text the caller still
        // holds must keep its characters, and a text no one holds is overwritten with the
        // next one, longer or shorter.
        QFETCH(bool, lent);
        const QByteArray nvarchar = hex("e76400") + collation(0x00D00409, 0);
        const QByteArray varchar = hex("a76400") + collation(0x00D00409, 0);
        auto text = [](const QString &value) { return le16(unsigned(value.size() * 2)) + utf16(value); };
        auto ascii = [](const QByteArray &value) { return le16(unsigned(value.size())) + value; };
        const QByteArray message = colMetadata({column(nvarchar, "n"), column(varchar, "v"), intColumn})
            + row({text(QStringLiteral("first text")), ascii("alpha"), le32(1)})
            + row({text(QStringLiteral("second, a longer text")), ascii("b"), le32(2)})
            + row({text(QStringLiteral("3rd")), ascii("gamma gamma"), le32(3)})
            + row({text(QString::fromUtf8("fourth ünïcode")), le16(0xFFFF), le32(4)})
            + row({text(QStringLiteral("5")), ascii("caf\xe9"), le32(5)}) + done(0xFD, 0x10, 0xC1, 5);
        TokenReader reader;
        if (lent)
            reader.feedView(message, true);
        else
            reader.feed(message, true);
        QStringList rows;
        QString heldText;
        Token token;
        while (reader.next(token) == TokenReader::Status::Token) {
            auto *rowToken = std::get_if<RowToken>(&token);
            if (!rowToken)
                continue;
            rows.append(describe(token));
            if (rows.size() == 1)
                heldText = std::get<QString>(rowToken->values.at(0)); // shares the first row's text
            reader.recycleRow(std::move(rowToken->values));
        }
        QCOMPARE(heldText, QStringLiteral("first text"));
        const QStringList expected{"ROW str:first text|str:alpha|int:1", "ROW str:second, a longer text|str:b|int:2",
                                   "ROW str:3rd|str:gamma gamma|int:3", QString::fromUtf8("ROW str:fourth ünïcode|null|int:4"),
                                   QString::fromUtf8("ROW str:5|str:café|int:5")};
        QCOMPARE(rows, expected);
    }

    void nextMessageStartsAfterTheEnd()
    {
        TokenReader reader;
        Token token;
        reader.feed(done(0xFD, 0, 0, 0), true);
        QCOMPARE(reader.next(token), TokenReader::Status::Token);
        QCOMPARE(reader.next(token), TokenReader::Status::EndOfMessage);
        reader.feed(done(0xFD, 0x20, 0, 0), true);
        QCOMPARE(reader.next(token), TokenReader::Status::Token);
        QVERIFY(std::get<DoneToken>(token).isAttention());
        QCOMPARE(reader.next(token), TokenReader::Status::EndOfMessage);
        QVERIFY(reader.isIdle());
    }
};

TARNWELL_TEST_MAIN(TdsTokenReaderTest)
#include "TdsTokenReaderTest.moc"
