#include "support/TestMain.h"

#include "TdsTokenText.h"

using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing::TdsWire::Bytes;
using namespace TdsTokenText;

namespace {

constexpr std::int64_t Second = 10000000;
const QByteArray latin1 = collation(0x00D00409, 0);         // Latin1_General_CI_AS
const QByteArray sqlLatin1 = collation(0x00D00409, 52);     // SQL_Latin1_General_CP1_CI_AS
const QByteArray polish = collation(0x00D00415, 0);         // Polish_CI_AS
const QByteArray cyrillic = collation(0x00D00419, 0);       // Cyrillic_General_CI_AS
const QByteArray japanese = collation(0x00D00411, 0);       // Japanese_CI_AS
const QByteArray cp850 = collation(0x00D00409, 42);         // SQL_Latin1_General_CP850_CI_AS
const QByteArray utf8 = collation(0x04D00409 | (1u << 26), 0); // a _UTF8 collation

QByteArray variant(const QByteArray &inner) { return le32(std::uint32_t(inner.size())) + inner; }

}

class TdsValueDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<QByteArray>("typeInfo");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");

        // Integers, bit, floating point.
        QTest::newRow("tinyint") << hex("30") << hex("ff") << "int:255";
        QTest::newRow("smallint") << hex("34") << le16(0xFFFE) << "int:-2";
        QTest::newRow("int") << hex("38") << le32(0x80000000) << "int:-2147483648";
        QTest::newRow("bigint") << hex("7f") << le64(0x7FFFFFFFFFFFFFFFULL) << "int:9223372036854775807";
        QTest::newRow("intn 1") << hex("2601") << hex("0107") << "int:7";
        QTest::newRow("intn 2") << hex("2602") << hex("02ffff") << "int:-1";
        QTest::newRow("intn 4") << hex("2604") << u8(4) + le32(123456) << "int:123456";
        QTest::newRow("intn 8") << hex("2608") << u8(8) + le64(std::uint64_t(-5)) << "int:-5";
        QTest::newRow("intn null") << hex("2608") << hex("00") << "null";
        QTest::newRow("bit") << hex("32") << hex("01") << "bool:1";
        QTest::newRow("bitn false") << hex("6801") << hex("0100") << "bool:0";
        QTest::newRow("bitn null") << hex("6801") << hex("00") << "null";
        QTest::newRow("real") << hex("3b") << hex("cdcccc3d") << "float:0.100000001";
        QTest::newRow("float") << hex("3e") << hex("9a9999999999b93f") << "double:0.10000000000000001";
        QTest::newRow("floatn 4") << hex("6d04") << hex("04cdcccc3d") << "float:0.100000001";
        QTest::newRow("floatn 8") << hex("6d08") << hex("089a9999999999b93f") << "double:0.10000000000000001";
        QTest::newRow("floatn null") << hex("6d08") << hex("00") << "null";

        // Exact numerics.
        QTest::newRow("money") << hex("3c") << le32(0) + le32(1234567) << "dec:123.4567";
        QTest::newRow("money negative") << hex("3c") << hex("ffffffff" "f0d8ffff") << "dec:-1.0000";
        QTest::newRow("money smallest") << hex("3c") << hex("00000080" "00000000") << "dec:-922337203685477.5808";
        QTest::newRow("smallmoney") << hex("7a") << le32(std::uint32_t(-12345)) << "dec:-1.2345";
        QTest::newRow("moneyn 8") << hex("6e08") << u8(8) + le32(0) + le32(10000) << "dec:1.0000";
        QTest::newRow("moneyn 4") << hex("6e04") << u8(4) + le32(5) << "dec:0.0005";
        QTest::newRow("moneyn null") << hex("6e08") << hex("00") << "null";
        QTest::newRow("decimal(18,4)") << hex("6a091204") << u8(9) + u8(1) + le64(12345678) << "dec:1234.5678";
        QTest::newRow("numeric(9,2) negative") << hex("6c050902") << u8(5) + u8(0) + le32(150) << "dec:-1.50";
        QTest::newRow("decimal(38,0) largest")
            << hex("6a112600") << u8(17) + u8(1) + hex("ffffffff3f228a097ac4865aa84c3b4b") << "dec:99999999999999999999999999999999999999";
        QTest::newRow("decimal(38,38) smallest")
            << hex("6a112626") << u8(17) + u8(0) + hex("ffffffff3f228a097ac4865aa84c3b4b") << "dec:-0.99999999999999999999999999999999999999";
        QTest::newRow("decimal(28,10) middle width")
            << hex("6a0d1c0a") << u8(13) + u8(1) + le64(0) + le32(1) << "dec:1844674407.3709551616";
        QTest::newRow("decimal negative zero is zero") << hex("6a050901") << u8(5) + u8(0) + le32(0) << "dec:0.0";
        QTest::newRow("decimaln null") << hex("6a050901") << hex("00") << "null";

        // Dates and times.
        QTest::newRow("datetime epoch") << hex("3d") << le32(0) + le32(0) << "dt:1900-01-01+0";
        QTest::newRow("datetime half second")
            << hex("3d") << le32(45320) + le32(11079150) << QString("dt:2024-01-31+%1").arg(36930 * Second + Second / 2);
        QTest::newRow("datetime 1/300 rounds to milliseconds") << hex("3d") << le32(0) + le32(1) << "dt:1900-01-01+30000";
        QTest::newRow("datetime 2/300") << hex("3d") << le32(0) + le32(2) << "dt:1900-01-01+70000";
        QTest::newRow("datetime last tick of the day") << hex("3d") << le32(0) + le32(25919999) << "dt:1900-01-01+863999970000";
        QTest::newRow("datetime before 1900") << hex("3d") << le32(std::uint32_t(-1)) + le32(0) << "dt:1899-12-31+0";
        QTest::newRow("smalldatetime") << hex("3a") << le16(45000) + le16(61) << QString("dt:2023-03-17+%1").arg(61 * 60 * Second);
        QTest::newRow("datetimn 4") << hex("6f04") << u8(4) + le16(1) + le16(0) << "dt:1900-01-02+0";
        QTest::newRow("datetimn 8") << hex("6f08") << u8(8) + le32(1) + le32(300) << QString("dt:1900-01-02+%1").arg(Second);
        QTest::newRow("datetimn null") << hex("6f08") << hex("00") << "null";
        QTest::newRow("date") << hex("28") << u8(3) + leN(738915, 3) << "dt:2024-01-31+0";
        QTest::newRow("date first day") << hex("28") << u8(3) + leN(0, 3) << "dt:0001-01-01+0";
        QTest::newRow("date last day") << hex("28") << u8(3) + leN(3652058, 3) << "dt:9999-12-31+0";
        QTest::newRow("date null") << hex("28") << hex("00") << "null";
        QTest::newRow("time(7)") << hex("2907") << u8(5) + leN(37230000000ULL, 5) << QString("time:%1").arg(3723 * Second);
        QTest::newRow("time(0)") << hex("2900") << u8(3) + leN(3723, 3) << QString("time:%1").arg(3723 * Second);
        QTest::newRow("time(3)") << hex("2903") << u8(4) + leN(3723001, 4) << QString("time:%1").arg(3723 * Second + 10000);
        // The width grows from four to five bytes between scales 4 and 5.
        QTest::newRow("time(4)") << hex("2904") << u8(4) + leN(37230001, 4) << QString("time:%1").arg(3723 * Second + 1000);
        QTest::newRow("time(5)") << hex("2905") << u8(5) + leN(372300001, 5) << QString("time:%1").arg(3723 * Second + 100);
        QTest::newRow("datetime2(4)") << hex("2a04") << u8(7) + leN(5000, 4) + leN(738915, 3) << QString("dt:2024-01-31+%1").arg(Second / 2);
        QTest::newRow("datetime2(5)") << hex("2a05") << u8(8) + leN(50000, 5) + leN(738915, 3) << QString("dt:2024-01-31+%1").arg(Second / 2);
        QTest::newRow("datetimeoffset(4)") << hex("2b04") << u8(9) + leN(0, 4) + leN(738915, 3) + le16(60)
                                           << QString("dto:2024-01-31+%1@60").arg(3600 * Second);
        QTest::newRow("datetimeoffset(5)") << hex("2b05") << u8(10) + leN(0, 5) + leN(738915, 3) + le16(60)
                                           << QString("dto:2024-01-31+%1@60").arg(3600 * Second);
        QTest::newRow("time null") << hex("2907") << hex("00") << "null";
        QTest::newRow("datetime2(7)")
            << hex("2a07") << u8(8) + leN(369305000000ULL, 5) + leN(738915, 3) << QString("dt:2024-01-31+%1").arg(369305000000LL);
        QTest::newRow("datetime2(2)") << hex("2a02") << u8(6) + leN(50, 3) + leN(738915, 3) << QString("dt:2024-01-31+%1").arg(Second / 2);
        QTest::newRow("datetimeoffset east")
            << hex("2b07") << u8(10) + leN(29730ULL * Second, 5) + leN(738915, 3) + le16(120)
            << QString("dto:2024-01-31+%1@120").arg(36930 * Second);
        QTest::newRow("datetimeoffset crosses midnight forward")
            << hex("2b00") << u8(8) + leN(23 * 3600, 3) + leN(738915, 3) + le16(120) << QString("dto:2024-02-01+%1@120").arg(3600 * Second);
        QTest::newRow("datetimeoffset crosses midnight backward")
            << hex("2b00") << u8(8) + leN(3600, 3) + leN(738885, 3) + le16(std::uint16_t(-180))
            << QString("dto:2023-12-31+%1@-180").arg(22 * 3600 * Second);

        // GUID: the first three groups are little-endian on the wire.
        QTest::newRow("uniqueidentifier")
            << hex("2410") << u8(16) + hex("ff19966f868b11d0b42d00c04fc964ff") << "guid:6f9619ff-8b86-d011-b42d-00c04fc964ff";
        QTest::newRow("uniqueidentifier null") << hex("2410") << hex("00") << "null";

        // Character data by collation code page.
        QTest::newRow("varchar latin1") << hex("a73200") + latin1 << le16(4) + "caf\xe9" << QString::fromUtf8("str:café");
        QTest::newRow("varchar SQL collation by sort id") << hex("a73200") + sqlLatin1 << le16(1) + "\x80" << QString::fromUtf8("str:€");
        QTest::newRow("varchar cp850 by sort id") << hex("a73200") + cp850 << le16(1) + "\x82" << QString::fromUtf8("str:é");
        QTest::newRow("varchar polish") << hex("a73200") + polish << le16(1) + "\xa5" << QString::fromUtf8("str:Ą");
        QTest::newRow("varchar cyrillic") << hex("a73200") + cyrillic << le16(1) + "\xc0" << QString::fromUtf8("str:А");
        QTest::newRow("varchar japanese") << hex("a73200") + japanese << le16(2) + "\x82\xa0" << QString::fromUtf8("str:あ");
        QTest::newRow("varchar utf8 collation") << hex("a73200") + utf8 << le16(2) + "\xc3\xa9" << QString::fromUtf8("str:é");
        QTest::newRow("varchar empty") << hex("a73200") + latin1 << le16(0) << "str:";
        QTest::newRow("varchar null") << hex("a73200") + latin1 << le16(0xFFFF) << "null";
        QTest::newRow("char") << hex("af0400") + latin1 << le16(4) + "ab  " << "str:ab  ";
        QTest::newRow("nvarchar with surrogates")
            << hex("e76400") + latin1 << le16(10) + utf16(QString::fromUtf8("hé😀ß")) << QString::fromUtf8("str:hé😀ß");
        QTest::newRow("nvarchar null") << hex("e76400") + latin1 << le16(0xFFFF) << "null";
        QTest::newRow("nchar") << hex("ef0400") + latin1 << le16(4) + utf16("ab") << "str:ab";
        QTest::newRow("varchar(max)") << hex("a7ffff") + latin1 << plp("hello world", 3) << "str:hello world";
        QTest::newRow("varchar(max) unknown length") << hex("a7ffff") + latin1 << plp("abc", 1, false) << "str:abc";
        QTest::newRow("varchar(max) empty") << hex("a7ffff") + latin1 << plp("") << "str:";
        QTest::newRow("varchar(max) null") << hex("a7ffff") + latin1 << le64(~0ULL) << "null";
        QTest::newRow("nvarchar(max)") << hex("e7ffff") + latin1 << plp(utf16(QString::fromUtf8("ünïcode")), 5) << QString::fromUtf8("str:ünïcode");
        QTest::newRow("text") << hex("23ffffff7f") + latin1 << u8(16) + QByteArray(16, 'p') + QByteArray(8, 't') + le32(3) + "a\xe9z"
                              << QString::fromUtf8("str:aéz");
        QTest::newRow("text null") << hex("23ffffff7f") + latin1 << hex("00") << "null";
        QTest::newRow("ntext") << hex("63feffff7f") + latin1 << u8(16) + QByteArray(24, 'p') + le32(4) + utf16("ok") << "str:ok";

        // Binary data.
        QTest::newRow("varbinary") << hex("a51000") << le16(3) + hex("00ff10") << "bytes:00ff10";
        QTest::newRow("varbinary empty") << hex("a51000") << le16(0) << "bytes:";
        QTest::newRow("binary") << hex("ad0400") << le16(4) + hex("deadbeef") << "bytes:deadbeef";
        QTest::newRow("rowversion") << hex("ad0800") << le16(8) + hex("00000000000007d1") << "bytes:00000000000007d1";
        QTest::newRow("varbinary(max)") << hex("a5ffff") << plp(hex("0102030405"), 2) << "bytes:0102030405";
        QTest::newRow("image") << hex("22ffffff7f") << u8(16) + QByteArray(24, 'p') + le32(2) + hex("abcd") << "bytes:abcd";

        // xml, user-defined types, sql_variant.
        QTest::newRow("xml") << hex("f100") << plp(utf16(QString(QChar(0xFEFF)) + "<a>1</a>"), 6) << "str:<a>1</a>";
        QTest::newRow("xml with schema")
            << hex("f101") + bVarchar("db") + bVarchar("dbo") + usVarchar("Schemas") << plp(utf16("<b/>")) << "str:<b/>";
        QTest::newRow("xml null") << hex("f100") << le64(~0ULL) << "null";
        QTest::newRow("udt as raw bytes")
            << hex("f0ffff") + bVarchar("db") + bVarchar("sys") + bVarchar("hierarchyid") + usVarchar("Microsoft.SqlServer.Types.SqlHierarchyId")
            << plp(hex("58")) << "raw:58";
        QTest::newRow("variant int") << hex("62401f0000") << variant(hex("3800") + le32(42)) << "int:42";
        QTest::newRow("variant nvarchar") << hex("62401f0000") << variant(hex("e707") + latin1 + le16(20) + utf16("hi")) << "str:hi";
        QTest::newRow("variant varchar by collation") << hex("62401f0000") << variant(hex("a707") + polish + le16(20) + "\xa5")
                                                      << QString::fromUtf8("str:Ą");
        QTest::newRow("variant decimal") << hex("62401f0000") << variant(hex("6a02") + hex("0502") + u8(1) + le32(314)) << "dec:3.14";
        QTest::newRow("variant datetime2") << hex("62401f0000") << variant(hex("2a0100") + leN(1, 3) + leN(738915, 3))
                                           << QString("dt:2024-01-31+%1").arg(Second);
        QTest::newRow("variant guid") << hex("62401f0000") << variant(hex("2400") + hex("ff19966f868b11d0b42d00c04fc964ff"))
                                      << "guid:6f9619ff-8b86-d011-b42d-00c04fc964ff";
        QTest::newRow("variant varbinary") << hex("62401f0000") << variant(hex("a502") + le16(10) + hex("0a0b")) << "bytes:0a0b";
        QTest::newRow("variant null") << hex("62401f0000") << le32(0) << "null";
        QTest::newRow("null type") << hex("1f") << QByteArray() << "null";
    }

    void values()
    {
        QFETCH(QByteArray, typeInfo);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        const QByteArray message = colMetadata({column(typeInfo, QStringLiteral("v"), 1, {"dbo", "t"})}) + row({value})
            + done(0xFD, 0x10, 0xC1, 1);
        const QStringList tokens = decodeWhole(message);
        QCOMPARE(tokens.size(), 4);
        QCOMPARE(tokens.at(1), QStringLiteral("ROW ") + expected);
        QString problem;
        QVERIFY2(sameAtEveryCut(message, tokens, &problem), qPrintable(problem));
    }

    // A reader that keeps only the leading bytes of binary values counts the rest, whether the
    // value is whole in one packet, spread over many or sent in chunks; other types stay whole.
    void binaryBytesKept_data()
    {
        QTest::addColumn<QByteArray>("typeInfo");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        const QByteArray udt = hex("f0ffff") + bVarchar("db") + bVarchar("sys") + bVarchar("geography")
            + usVarchar("Microsoft.SqlServer.Types.SqlGeography");
        QTest::newRow("varbinary") << hex("a51000") << le16(5) + hex("0102030405") << "bytes:0102+3";
        QTest::newRow("binary") << hex("ad0600") << le16(6) + hex("aabbccddeeff") << "bytes:aabb+4";
        QTest::newRow("varbinary as short as kept") << hex("a51000") << le16(2) + hex("0102") << "bytes:0102";
        QTest::newRow("varbinary(max) in chunks") << hex("a5ffff") << plp(hex("0102030405"), 2) << "bytes:0102+3";
        QTest::newRow("varbinary(max) of unknown length") << hex("a5ffff") << plp(hex("01020304050607"), 3, false)
                                                         << "bytes:0102+5";
        QTest::newRow("image") << hex("22ffffff7f") << u8(16) + QByteArray(24, 'p') + le32(3) + hex("abcdef")
                               << "bytes:abcd+1";
        QTest::newRow("user-defined type") << udt << plp(hex("e610000001")) << "raw:e610+3";
        QTest::newRow("nvarchar(max) stays whole") << hex("e7ffff") + latin1 << plp(utf16("whole"), 4) << "str:whole";
        QTest::newRow("null") << hex("a5ffff") << le64(~0ULL) << "null";
    }

    void binaryBytesKept()
    {
        QFETCH(QByteArray, typeInfo);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        constexpr qsizetype Kept = 2;
        const QByteArray message = colMetadata({column(typeInfo, QStringLiteral("v"), 1, {"dbo", "t"})}) + row({value})
            + done(0xFD, 0x10, 0xC1, 1);
        const QStringList tokens = decodeInPieces(message, {}, {}, Kept);
        QCOMPARE(tokens.size(), 4);
        QCOMPARE(tokens.at(1), QStringLiteral("ROW ") + expected);
        QString problem;
        QVERIFY2(sameAtEveryCut(message, tokens, &problem, Kept), qPrintable(problem));
    }
};

TARNWELL_TEST_MAIN(TdsValueDecodingTest)
#include "TdsValueDecodingTest.moc"
