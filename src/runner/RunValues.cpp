#include "runner/RunValues.h"

#include "runner/NumberText.h"

#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <type_traits>

namespace Tarnwell::Fanwick {

namespace {

constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
constexpr int FractionDigits = 7;

// A float is written with an exponent when its decimal exponent is below -4, or when it
// reaches the larger of its digit count and the digits that round-trip any value of its
// type (17 for a double, 9 for a real); as plain digits otherwise.
constexpr int DoubleRoundTripDigits = 17;
constexpr int SingleRoundTripDigits = 9;

void appendDigits(QString &text, std::uint64_t value, int width)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (auto length = result.ptr - buffer; length < width; ++length)
        text += QLatin1Char('0');
    text += QLatin1String(buffer, result.ptr - buffer);
}

// dropped: bytes of the value that the reader counted but did not keep.
QString hexText(const QByteArray &bytes, std::uint64_t dropped)
{
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    const qsizetype shown = std::min(bytes.size(), RunValues::ShownBytes);
    QString text;
    const auto total = std::int64_t(std::min<std::uint64_t>(std::uint64_t(bytes.size()) + dropped, INT64_MAX));
    text.reserve(2 + 2 * shown + (total > shown ? 32 : 0));
    text += QLatin1String("0x");
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += QChar(Digits[byte >> 4]);
        text += QChar(Digits[byte & 0x0F]);
    }
    if (total > shown)
        text += QLatin1String("... (") + Detail::UserGrouped(total) + QLatin1String(" bytes)");
    return text;
}

void appendDate(QString &text, const QDate &date)
{
    const int year = date.year();
    if (year < 0)
        text += QLatin1Char('-');
    appendDigits(text, static_cast<std::uint64_t>(std::abs(year)), 4);
    text += QLatin1Char('-');
    appendDigits(text, static_cast<std::uint64_t>(date.month()), 2);
    text += QLatin1Char('-');
    appendDigits(text, static_cast<std::uint64_t>(date.day()), 2);
}

// Hours, minutes and seconds of a time of day or span; the fraction is left to the caller.
void appendClock(QString &text, std::uint64_t ticks)
{
    appendDigits(text, ticks / TicksPerHour, 2);
    text += QLatin1Char(':');
    appendDigits(text, ticks / TicksPerMinute % 60, 2);
    text += QLatin1Char(':');
    appendDigits(text, ticks / TicksPerSecond % 60, 2);
}

// The fraction with its significant digits only; nothing (not even the point) when zero.
void appendTrimmedFraction(QString &text, std::uint64_t ticks)
{
    std::uint64_t fraction = ticks % TicksPerSecond;
    if (fraction == 0)
        return;
    int digits = FractionDigits;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    text += QLatin1Char('.');
    appendDigits(text, fraction, digits);
}

// A time of day past midnight or before it (the client never sends one) moves the date.
struct DayAndTicks {
    QDate date;
    std::uint64_t ticks;
};

DayAndTicks normalised(const QDate &date, std::int64_t ticks)
{
    std::int64_t days = ticks / TicksPerDay;
    std::int64_t rest = ticks % TicksPerDay;
    if (rest < 0) {
        rest += TicksPerDay;
        --days;
    }
    return {days == 0 ? date : date.addDays(days), static_cast<std::uint64_t>(rest)};
}

QString dateTimeText(const Sql::SqlDateTime &value)
{
    const auto [date, ticks] = normalised(value.date, value.ticks);
    QString text;
    text.reserve(27);
    appendDate(text, date);
    if (ticks == 0)
        return text;
    text += QLatin1Char(' ');
    appendClock(text, ticks);
    appendTrimmedFraction(text, ticks);
    return text;
}

QString dateTimeOffsetText(const Sql::SqlDateTimeOffset &value)
{
    const auto [date, ticks] = normalised(value.date, value.ticks);
    QString text;
    text.reserve(34);
    appendDate(text, date);
    text += QLatin1Char(' ');
    appendClock(text, ticks);
    appendTrimmedFraction(text, ticks);
    text += value.offsetMinutes < 0 ? QLatin1String(" -") : QLatin1String(" +");
    const auto offset = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(value.offsetMinutes)));
    appendDigits(text, offset / 60, 2);
    text += QLatin1Char(':');
    appendDigits(text, offset % 60, 2);
    return text;
}

QString timeText(const Sql::SqlTime &value)
{
    QString text;
    // Unsigned negation keeps the most negative span in range.
    std::uint64_t ticks = static_cast<std::uint64_t>(value.ticks);
    if (value.ticks < 0) {
        text += QLatin1Char('-');
        ticks = 0 - ticks;
    }
    const std::uint64_t days = ticks / TicksPerDay;
    if (days != 0) {
        appendDigits(text, days, 1);
        text += QLatin1Char('.');
    }
    appendClock(text, ticks % TicksPerDay);
    if (const std::uint64_t fraction = ticks % TicksPerSecond; fraction != 0) {
        text += QLatin1Char('.');
        appendDigits(text, fraction, FractionDigits);
    }
    return text;
}

QString decimalText(const Sql::SqlDecimal &value)
{
    // 2^128 has 39 digits; a scale beyond that only adds leading zeros.
    char digits[40];
    int count = 0;
    Sql::UInt128 magnitude = value.magnitude;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::reverse(digits, digits + count);

    QString text;
    const int scale = value.scale;
    text.reserve(count + scale + 3);
    if (value.negative && value.magnitude != 0)
        text += QLatin1Char('-');
    if (count > scale) {
        text += QLatin1String(digits, count - scale);
        if (scale > 0)
            text += QLatin1Char('.') + QLatin1String(digits + count - scale, scale);
        return text;
    }
    text += QLatin1String("0.");
    text += QString(scale - count, QLatin1Char('0'));
    text += QLatin1String(digits, count);
    return text;
}

// The shortest digits that read back to the same value (std::to_chars), laid out in
// fixed notation for moderate exponents and as "d.dddE+XX" otherwise.
template <typename Float>
QString floatText(Float value, int roundTripDigits)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // "[-]d[.ddd]e(+|-)dd"
    const char *at = buffer;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    char digits[32];
    int count = 0;
    while (*at != 'e') {
        if (*at != '.')
            digits[count++] = *at;
        ++at;
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), result.ptr, exponent);

    QString text;
    text.reserve(count + 26);
    if (negative)
        text += QLatin1Char('-');
    if (exponent >= std::max(count, roundTripDigits) || exponent < -4) {
        text += QLatin1Char(digits[0]);
        if (count > 1)
            text += QLatin1Char('.') + QLatin1String(digits + 1, count - 1);
        text += exponent < 0 ? QLatin1String("E-") : QLatin1String("E+");
        appendDigits(text, static_cast<std::uint64_t>(std::abs(exponent)), 2);
        return text;
    }
    if (exponent < 0) {
        text += QLatin1String("0.");
        text += QString(-exponent - 1, QLatin1Char('0'));
        text += QLatin1String(digits, count);
        return text;
    }
    const int whole = exponent + 1;
    text += QLatin1String(digits, std::min(count, whole));
    if (count > whole)
        text += QLatin1Char('.') + QLatin1String(digits + whole, count - whole);
    else
        text += QString(whole - count, QLatin1Char('0'));
    return text;
}

template <typename>
inline constexpr bool Unhandled = false;

}

std::optional<QString> RunValues::Text(const Sql::SqlValue &value)
{
    return std::visit(
        [](const auto &cell) -> std::optional<QString> {
            using T = std::decay_t<decltype(cell)>;
            if constexpr (std::is_same_v<T, Sql::SqlNull>)
                return std::nullopt;
            else if constexpr (std::is_same_v<T, QString>)
                return cell.isNull() ? QStringLiteral("") : cell;
            else if constexpr (std::is_same_v<T, Sql::SqlBytes> || std::is_same_v<T, Sql::SqlRawBytes>)
                return hexText(cell.bytes, cell.droppedBytes);
            else if constexpr (std::is_same_v<T, bool>)
                return cell ? QStringLiteral("1") : QStringLiteral("0");
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(cell);
            else if constexpr (std::is_same_v<T, Sql::SqlDecimal>)
                return decimalText(cell);
            else if constexpr (std::is_same_v<T, double>)
                return floatText(cell, DoubleRoundTripDigits);
            else if constexpr (std::is_same_v<T, float>)
                return floatText(cell, SingleRoundTripDigits);
            else if constexpr (std::is_same_v<T, Sql::SqlDateTime>)
                return dateTimeText(cell);
            else if constexpr (std::is_same_v<T, Sql::SqlDateTimeOffset>)
                return dateTimeOffsetText(cell);
            else if constexpr (std::is_same_v<T, Sql::SqlTime>)
                return timeText(cell);
            else if constexpr (std::is_same_v<T, QUuid>)
                return cell.toString(QUuid::WithoutBraces);
            else
                static_assert(Unhandled<T>, "every kind of SQL value needs a cell text");
        },
        value);
}

}
