#include "runner/RunValues.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QRandomGenerator>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Sql;

using CellValue = SqlValue;
Q_DECLARE_METATYPE(CellValue)

namespace {

constexpr std::int64_t Second = 10'000'000;
constexpr std::int64_t Hour = 3600 * Second;

QByteArray bytes(int count, char value)
{
    return QByteArray(count, value);
}

SqlDecimal decimal(bool negative, UInt128 magnitude, std::uint8_t scale)
{
    return SqlDecimal{negative, magnitude, scale};
}

// Parses digits into 128 bits, for magnitudes wider than 64 bits.
UInt128 wide(const char *digits)
{
    UInt128 value = 0;
    for (; *digits; ++digits)
        value = value * 10 + UInt128(*digits - '0');
    return value;
}

template <typename Float>
bool readsBack(const QString &text, Float value)
{
    const QByteArray latin = text.toLatin1();
    Float back{};
    const auto result = std::from_chars(latin.constData(), latin.constData() + latin.size(), back);
    return result.ec == std::errc() && result.ptr == latin.constData() + latin.size() && back == value
        && std::signbit(back) == std::signbit(value);
}

SqlDateTime at(int year, int month, int day, std::int64_t ticks)
{
    return SqlDateTime{QDate(year, month, day), ticks};
}

}

class RunValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void cellTexts_data()
    {
        QTest::addColumn<CellValue>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, CellValue value, const QString &text,
                            const QString &locale = QStringLiteral("en_US")) {
            QTest::newRow(name) << value << locale << false << text;
        };
        QTest::newRow("database null") << CellValue(SqlNull{}) << QStringLiteral("en_US") << true << QString();

        row("text", QStringLiteral("Ann, \"Bee\""), QStringLiteral("Ann, \"Bee\""));
        row("empty text", QString(), QString());

        row("empty bytes", SqlBytes{}, QStringLiteral("0x"));
        row("bytes", SqlBytes{QByteArray::fromHex("00ab0f7f")}, QStringLiteral("0x00AB0F7F"));
        row("64 bytes", SqlBytes{bytes(64, '\xff')}, QStringLiteral("0x") + QString(128, QLatin1Char('F')));
        row("65 bytes", SqlBytes{bytes(65, '\x1c')},
            QStringLiteral("0x") + QStringLiteral("1C").repeated(64) + QStringLiteral("... (65 bytes)"));
        row("long bytes en_US", SqlBytes{bytes(1234, '\x01')},
            QStringLiteral("0x") + QStringLiteral("01").repeated(64) + QStringLiteral("... (1,234 bytes)"));
        row("long bytes de_DE", SqlBytes{bytes(1234, '\x01')},
            QStringLiteral("0x") + QStringLiteral("01").repeated(64) + QStringLiteral("... (1.234 bytes)"),
            QStringLiteral("de_DE"));
        row("long bytes C locale still grouped", SqlBytes{bytes(1234, '\x01')},
            QStringLiteral("0x") + QStringLiteral("01").repeated(64) + QStringLiteral("... (1,234 bytes)"),
            QStringLiteral("C"));
        row("raw bytes", SqlRawBytes{QByteArray::fromHex("dead")}, QStringLiteral("0xDEAD"));
        row("long raw bytes", SqlRawBytes{bytes(70, '\xa0')},
            QStringLiteral("0x") + QStringLiteral("A0").repeated(64) + QStringLiteral("... (70 bytes)"));

        row("bit 1", true, QStringLiteral("1"));
        row("bit 0", false, QStringLiteral("0"));

        row("int", std::int64_t(-42), QStringLiteral("-42"));
        row("int not grouped", std::int64_t(1234567), QStringLiteral("1234567"), QStringLiteral("de_DE"));
        row("bigint max", std::numeric_limits<std::int64_t>::max(), QStringLiteral("9223372036854775807"));
        row("bigint min", std::numeric_limits<std::int64_t>::min(), QStringLiteral("-9223372036854775808"));

        row("decimal keeps its scale", decimal(false, 123400, 4), QStringLiteral("12.3400"));
        row("decimal in de_DE", decimal(false, 123400, 4), QStringLiteral("12.3400"), QStringLiteral("de_DE"));
        row("negative decimal", decimal(true, 5, 2), QStringLiteral("-0.05"));
        row("decimal without scale", decimal(false, 42, 0), QStringLiteral("42"));
        row("zero with scale", decimal(false, 0, 2), QStringLiteral("0.00"));
        row("negative zero", decimal(true, 0, 3), QStringLiteral("0.000"));
        row("scale beyond digits", decimal(false, 1, 5), QStringLiteral("0.00001"));
        row("money min", decimal(true, wide("9223372036854775808"), 4), QStringLiteral("-922337203685477.5808"));
        row("29 digits", decimal(false, wide("12345678901234567890123456789"), 0),
            QStringLiteral("12345678901234567890123456789"));
        row("30 digits with scale", decimal(true, wide("123456789012345678901234567890"), 10),
            QStringLiteral("-12345678901234567890.1234567890"));
        row("38 nines", decimal(false, wide("99999999999999999999999999999999999999"), 0),
            QStringLiteral("99999999999999999999999999999999999999"));
        row("38 digits all fraction", decimal(false, wide("99999999999999999999999999999999999999"), 38),
            QStringLiteral("0.99999999999999999999999999999999999999"));
        row("widest magnitude", decimal(false, ~UInt128(0), 1), QStringLiteral("34028236692093846346337460743176821145.5"));

        row("float one tenth", 0.1, QStringLiteral("0.1"));
        row("float third", 1.0 / 3, QStringLiteral("0.3333333333333333"));
        row("float in de_DE", 1.5, QStringLiteral("1.5"), QStringLiteral("de_DE"));
        row("float negative", -2.5, QStringLiteral("-2.5"));
        row("float whole", 100000.0, QStringLiteral("100000"));
        row("float 1e16", 1e16, QStringLiteral("10000000000000000"));
        row("float 1e17", 1e17, QStringLiteral("1E+17"));
        row("float 17 digits", 123456789012345678.0, QStringLiteral("1.2345678901234568E+17"));
        row("float fraction", 12345.678, QStringLiteral("12345.678"));
        row("float 1e-4", 0.0001, QStringLiteral("0.0001"));
        row("float 1e-5", 0.00001, QStringLiteral("1E-05"));
        row("float small", -1.5e-7, QStringLiteral("-1.5E-07"));
        row("float max", DBL_MAX, QStringLiteral("1.7976931348623157E+308"));
        row("float denormal", 5e-324, QStringLiteral("5E-324"));
        row("float zero", 0.0, QStringLiteral("0"));
        row("float negative zero", -0.0, QStringLiteral("-0"));
        row("float nan", std::numeric_limits<double>::quiet_NaN(), QStringLiteral("NaN"));
        row("float infinity", -std::numeric_limits<double>::infinity(), QStringLiteral("-Infinity"));
        row("real one tenth", 0.1f, QStringLiteral("0.1"));
        row("real 2^24", 16777216.0f, QStringLiteral("16777216"));
        row("real nine digits", 123456789.0f, QStringLiteral("123456790"));
        row("real 1e9", 1e9f, QStringLiteral("1E+09"));
        row("real max", FLT_MAX, QStringLiteral("3.4028235E+38"));

        row("date at midnight", at(2024, 1, 31, 0), QStringLiteral("2024-01-31"));
        row("datetime with half second", at(2024, 1, 31, 10 * Hour + 15 * 60 * Second + 30 * Second + Second / 2),
            QStringLiteral("2024-01-31 10:15:30.5"));
        row("datetime whole seconds", at(2024, 1, 31, 10 * Hour + 15 * 60 * Second + 30 * Second),
            QStringLiteral("2024-01-31 10:15:30"));
        row("datetime one minute past midnight", at(2024, 1, 31, 60 * Second), QStringLiteral("2024-01-31 00:01:00"));
        row("datetime 3 ms", at(2024, 1, 31, 30000), QStringLiteral("2024-01-31 00:00:00.003"));
        row("datetime2 all seven digits", at(2024, 1, 31, 23 * Hour + 1234567),
            QStringLiteral("2024-01-31 23:00:00.1234567"));
        row("datetime2 ten microseconds", at(2024, 1, 31, Hour + 100), QStringLiteral("2024-01-31 01:00:00.00001"));
        row("datetime2 last tick", at(9999, 12, 31, 24 * Hour - 1), QStringLiteral("9999-12-31 23:59:59.9999999"));
        row("first date", at(1, 1, 1, 0), QStringLiteral("0001-01-01"));
        row("ticks past a day move the date", at(2024, 1, 31, 24 * Hour + Hour), QStringLiteral("2024-02-01 01:00:00"));

        row("offset east", SqlDateTimeOffset{QDate(2024, 1, 31), 10 * Hour + Second / 2, 120},
            QStringLiteral("2024-01-31 10:00:00.5 +02:00"));
        row("offset zero at midnight", SqlDateTimeOffset{QDate(2024, 1, 31), 0, 0},
            QStringLiteral("2024-01-31 00:00:00 +00:00"));
        row("offset west with minutes", SqlDateTimeOffset{QDate(2024, 6, 1), 8 * Hour + 1, -330},
            QStringLiteral("2024-06-01 08:00:00.0000001 -05:30"));
        row("offset fourteen hours", SqlDateTimeOffset{QDate(2024, 6, 1), Hour, 14 * 60},
            QStringLiteral("2024-06-01 01:00:00 +14:00"));

        row("time", SqlTime{Hour + 2 * 60 * Second + 3 * Second}, QStringLiteral("01:02:03"));
        row("time zero", SqlTime{0}, QStringLiteral("00:00:00"));
        row("time half second", SqlTime{Hour + Second / 2}, QStringLiteral("01:00:00.5000000"));
        row("time one tick", SqlTime{1}, QStringLiteral("00:00:00.0000001"));
        row("time last tick", SqlTime{24 * Hour - 1}, QStringLiteral("23:59:59.9999999"));
        row("time span with days", SqlTime{26 * Hour}, QStringLiteral("1.02:00:00"));
        row("negative span", SqlTime{-Hour - Second / 4}, QStringLiteral("-01:00:00.2500000"));
        row("most negative span", SqlTime{std::numeric_limits<std::int64_t>::min()},
            QStringLiteral("-10675199.02:48:05.4775808"));

        row("guid", QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
            QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        row("empty guid", QUuid(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    }

    void cellTexts()
    {
        QFETCH(CellValue, value);
        QFETCH(QString, locale);
        QFETCH(bool, absent);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        const std::optional<QString> cell = RunValues::Text(value);
        QCOMPARE(cell.has_value(), !absent);
        if (cell)
            QCOMPARE(*cell, text);
    }

    void emptyTextIsAPresentCell()
    {
        const auto cell = RunValues::Text(QString());
        QVERIFY(cell.has_value());
        QVERIFY(cell->isEmpty());
        QVERIFY(!cell->isNull());
    }

    void floatsReadBackToTheSameValue()
    {
        auto *random = QRandomGenerator::global();
        for (int i = 0; i < 20000; ++i) {
            std::uint64_t bits = random->generate64();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
            const QString text = *RunValues::Text(value);
            QVERIFY2(readsBack(text, value), qPrintable(text));
            QVERIFY2(!text.contains(QLatin1Char('e')), qPrintable(text));
        }
        for (int i = 0; i < 20000; ++i) {
            const auto bits = random->generate();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
            const QString text = *RunValues::Text(value);
            QVERIFY2(readsBack(text, value), qPrintable(text));
        }
    }
};

TARNWELL_TEST_MAIN(RunValuesTest)
#include "RunValuesTest.moc"
