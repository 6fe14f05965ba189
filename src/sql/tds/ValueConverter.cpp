#include "sql/tds/ValueConverter.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

#include <algorithm>
#include <cstring>

namespace Tarnwell::Sql::Tds {

namespace {

constexpr std::int64_t TicksPerMillisecond = 10000;
constexpr std::int64_t TicksPerMinute = 600000000LL;
constexpr std::uint32_t DateTimeTicksPerDay = 25920000; // 1/300 s
constexpr std::int64_t MaxDateDays = 3652058;            // 9999-12-31 counted from 0001-01-01
constexpr int MaxOffsetMinutes = 14 * 60;

[[noreturn]] void badSize(const TypeInfo &type, qsizetype size)
{
    throwMalformed(QStringLiteral("a %1 value has %2 bytes").arg(type.name()).arg(size));
}

std::int64_t powerOfTen(int exponent)
{
    std::int64_t value = 1;
    while (exponent-- > 0)
        value *= 10;
    return value;
}

// datetime and smalldatetime count days from 1900-01-01 (checked by the callers).
QDate dateFrom1900(std::int64_t days)
{
    constexpr qint64 JulianDayOf1900 = 2415021;
    return QDate::fromJulianDay(JulianDayOf1900 + days);
}

QDate dateFromDays(std::int64_t days)
{
    if (days < 0 || days > MaxDateDays)
        throwMalformed(QStringLiteral("a date is out of range"));
    constexpr qint64 JulianDayOfYearOne = 1721426; // 0001-01-01 in the proleptic Gregorian calendar
    return QDate::fromJulianDay(JulianDayOfYearOne + days);
}

// time(n): an unsigned count of 10^-n seconds in 3 to 5 bytes, returned in 100 ns ticks.
std::int64_t timeTicks(ByteCursor &cursor, std::size_t width, std::uint8_t scale)
{
    const std::uint64_t units = cursor.unsignedOfWidth(width);
    const std::int64_t ticks = std::int64_t(units) * powerOfTen(7 - scale);
    if (units >= std::uint64_t(ValueConverter::TicksPerDay) || ticks >= ValueConverter::TicksPerDay)
        throwMalformed(QStringLiteral("a time of day is out of range"));
    return ticks;
}

std::size_t timeWidth(std::uint8_t scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

SqlDecimal moneyValue(std::int64_t raw)
{
    SqlDecimal value;
    value.scale = 4;
    value.negative = raw < 0;
    const auto bits = std::uint64_t(raw);
    value.magnitude = UInt128(raw < 0 ? ~bits + 1 : bits);
    return value;
}

std::int64_t integerValue(const TypeInfo &type, ByteCursor &cursor, qsizetype size)
{
    switch (size) {
    case 1:
        return std::int64_t(cursor.u8());
    case 2:
        return std::int64_t(cursor.i16());
    case 4:
        return std::int64_t(cursor.i32());
    case 8:
        return cursor.i64();
    default:
        badSize(type, size);
    }
}

// real and float, written over value.
void floatInto(const TypeInfo &type, ByteCursor &cursor, qsizetype size, SqlValue &value)
{
    if (size == 4) {
        const std::uint32_t bits = cursor.u32();
        float number;
        std::memcpy(&number, &bits, sizeof number);
        value = number;
        return;
    }
    if (size == 8) {
        const std::uint64_t bits = cursor.u64();
        double number;
        std::memcpy(&number, &bits, sizeof number);
        value = number;
        return;
    }
    badSize(type, size);
}

SqlDecimal moneyOf(const TypeInfo &type, ByteCursor &cursor, qsizetype size)
{
    if (size == 4)
        return moneyValue(cursor.i32());
    if (size == 8) {
        const std::uint64_t high = cursor.u32();
        const std::uint64_t low = cursor.u32();
        return moneyValue(std::int64_t((high << 32) | low));
    }
    badSize(type, size);
}

SqlDateTime dateTimeOf(const TypeInfo &type, ByteCursor &cursor, qsizetype size)
{
    if (size == 4) {
        const std::uint16_t days = cursor.u16();
        const std::uint16_t minutes = cursor.u16();
        if (minutes >= 24 * 60)
            throwMalformed(QStringLiteral("a smalldatetime is out of range"));
        return SqlDateTime{dateFrom1900(days), std::int64_t(minutes) * TicksPerMinute};
    }
    if (size == 8) {
        const std::int32_t days = cursor.i32();
        const std::uint32_t ticks300 = cursor.u32();
        // 1753-01-01 to 9999-12-31, counted from 1900-01-01.
        if (days < -53690 || days > 2958463 || ticks300 >= DateTimeTicksPerDay)
            throwMalformed(QStringLiteral("a datetime is out of range"));
        // Whole milliseconds, rounded, as SQL Server itself shows them (.003, .007, .010).
        const std::int64_t milliseconds = (std::int64_t(ticks300) * 10 + 1) / 3;
        return SqlDateTime{dateFrom1900(days), milliseconds * TicksPerMillisecond};
    }
    badSize(type, size);
}

SqlDecimal decimalOf(const TypeInfo &type, ByteCursor &cursor, qsizetype size)
{
    if (size != 5 && size != 9 && size != 13 && size != 17)
        badSize(type, size);
    SqlDecimal value;
    value.negative = cursor.u8() == 0;
    value.scale = type.scale;
    const auto magnitudeBytes = std::size_t(size - 1);
    const std::uint64_t low = cursor.unsignedOfWidth(std::min<std::size_t>(magnitudeBytes, 8));
    const std::uint64_t high = magnitudeBytes > 8 ? cursor.unsignedOfWidth(magnitudeBytes - 8) : 0;
    value.magnitude = (UInt128(high) << 64) | UInt128(low);
    if (value.magnitude >= ValueConverter::decimalLimit())
        throwMalformed(QStringLiteral("a decimal has more than 38 digits"));
    if (value.magnitude == 0)
        value.negative = false;
    return value;
}

QUuid guidOf(const TypeInfo &type, ByteCursor &cursor, qsizetype size)
{
    if (size != 16)
        badSize(type, size);
    const std::uint32_t data1 = cursor.u32();
    const std::uint16_t data2 = cursor.u16();
    const std::uint16_t data3 = cursor.u16();
    const QByteArrayView rest = cursor.bytes(8);
    auto b = [&](int i) { return uchar(rest[i]); };
    return QUuid(data1, data2, data3, b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7));
}

QString utf16Text(const TypeInfo &type, QByteArrayView body)
{
    if (body.size() % 2 != 0)
        badSize(type, body.size());
    ByteCursor cursor(body);
    return cursor.utf16(std::size_t(body.size() / 2));
}

// The characters of the text already in value, resized to length, when that storage is
// the value's alone and not much larger than needed; null otherwise.
QChar *reusableText(SqlValue &value, qsizetype length)
{
    auto *text = std::get_if<QString>(&value);
    if (!text || !text->isDetached() || text->capacity() < length
        || text->capacity() > std::max<qsizetype>(4096, 2 * length))
        return nullptr;
    text->resize(length);
    return text->data();
}

void copyUtf16(QChar *out, QByteArrayView body)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(out, body.data(), std::size_t(body.size()));
    } else {
        const auto *p = reinterpret_cast<const unsigned char *>(body.data());
        for (qsizetype i = 0; i < body.size() / 2; ++i)
            out[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    }
}

bool isAscii(QByteArrayView bytes)
{
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

SqlValue variantOf(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders)
{
    ByteCursor cursor(body);
    const std::uint8_t baseType = cursor.u8();
    const std::uint8_t propertyBytes = cursor.u8();
    if (cursor.isShort() || std::size_t(propertyBytes) + 2 > std::size_t(body.size()))
        badSize(type, body.size());
    ByteCursor properties(body.sliced(2, propertyBytes));
    const TypeInfo inner = TypeInfo::readVariantBase(properties, baseType, propertyBytes);
    if (properties.isShort())
        badSize(type, body.size());
    return ValueConverter::convert(inner, body.sliced(2 + propertyBytes), decoders);
}

}

UInt128 ValueConverter::decimalLimit() noexcept
{
    static const UInt128 limit = [] {
        UInt128 value = 1;
        for (int i = 0; i < 38; ++i)
            value *= 10;
        return value;
    }();
    return limit;
}

namespace {

// Writes by converting assignment: a slot that holds the same kind of value already is
// assigned in place, without destroying and making a variant.
void convertTo(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders, SqlValue &value)
{
    ByteCursor cursor(body);
    const qsizetype size = body.size();
    // Each type checks its size before reading, so no case reads past the body.
    switch (type.type) {
    case SqlType::Null:
        value = SqlNull{};
        return;
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::IntN:
        value = integerValue(type, cursor, size);
        return;
    case SqlType::Bit:
    case SqlType::BitN:
        if (size != 1)
            badSize(type, size);
        value = cursor.u8() != 0;
        return;
    case SqlType::Real:
    case SqlType::Float:
    case SqlType::FloatN:
        floatInto(type, cursor, size, value);
        return;
    case SqlType::SmallMoney:
    case SqlType::Money:
    case SqlType::MoneyN:
        value = moneyOf(type, cursor, size);
        return;
    case SqlType::SmallDateTime:
    case SqlType::DateTime:
    case SqlType::DateTimeN:
        value = dateTimeOf(type, cursor, size);
        return;
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::DecimalN:
    case SqlType::NumericN:
        value = decimalOf(type, cursor, size);
        return;
    case SqlType::Guid:
        value = guidOf(type, cursor, size);
        return;
    case SqlType::Date:
        if (size != 3)
            badSize(type, size);
        value = SqlDateTime{dateFromDays(std::int64_t(cursor.unsignedOfWidth(3))), 0};
        return;
    case SqlType::Time:
        if (std::size_t(size) != timeWidth(type.scale))
            badSize(type, size);
        value = SqlTime{timeTicks(cursor, std::size_t(size), type.scale)};
        return;
    case SqlType::DateTime2: {
        if (std::size_t(size) != timeWidth(type.scale) + 3)
            badSize(type, size);
        const std::int64_t ticks = timeTicks(cursor, timeWidth(type.scale), type.scale);
        value = SqlDateTime{dateFromDays(std::int64_t(cursor.unsignedOfWidth(3))), ticks};
        return;
    }
    case SqlType::DateTimeOffset: {
        if (std::size_t(size) != timeWidth(type.scale) + 5)
            badSize(type, size);
        const std::int64_t utcTicks = timeTicks(cursor, timeWidth(type.scale), type.scale);
        const std::int64_t utcDays = std::int64_t(cursor.unsignedOfWidth(3));
        // Checked before the arithmetic below: a hostile day count would overflow it.
        if (utcDays > MaxDateDays)
            throwMalformed(QStringLiteral("a date is out of range"));
        const int offset = cursor.i16();
        if (offset < -MaxOffsetMinutes || offset > MaxOffsetMinutes)
            throwMalformed(QStringLiteral("a datetimeoffset has an offset of %1 minutes").arg(offset));
        // The wire holds UTC; the value is the clock time at the offset.
        std::int64_t total = utcDays * ValueConverter::TicksPerDay + utcTicks + std::int64_t(offset) * TicksPerMinute;
        std::int64_t days = total >= 0 ? total / ValueConverter::TicksPerDay : (total - ValueConverter::TicksPerDay + 1) / ValueConverter::TicksPerDay;
        value = SqlDateTimeOffset{dateFromDays(days), total - days * ValueConverter::TicksPerDay, offset};
        return;
    }
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::BigChar:
    case SqlType::BigVarChar:
    case SqlType::Text:
        value = decoders.decode(type.collation.codePage(), body);
        return;
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
        value = utf16Text(type, body);
        return;
    case SqlType::Xml: {
        QString text = utf16Text(type, body);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        value = std::move(text);
        return;
    }
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::BigBinary:
    case SqlType::BigVarBinary:
    case SqlType::Image:
        value = SqlBytes{body.toByteArray()};
        return;
    case SqlType::Udt:
        value = SqlRawBytes{body.toByteArray()};
        return;
    case SqlType::Variant:
        value = variantOf(type, body, decoders);
        return;
    }
    value = SqlNull{};
}

}

SqlValue ValueConverter::convert(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders)
{
    SqlValue value;
    convertTo(type, body, decoders, value);
    return value;
}

void ValueConverter::convertInto(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders, SqlValue &value)
{
    switch (type.type) {
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
        if (body.size() % 2 != 0)
            badSize(type, body.size());
        if (QChar *out = reusableText(value, body.size() / 2)) {
            copyUtf16(out, body);
            return;
        }
        break;
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::BigChar:
    case SqlType::BigVarChar:
    case SqlType::Text:
        // Every code page SQL Server uses for char data keeps ASCII as it is.
        if (!isAscii(body))
            break;
        if (QChar *out = reusableText(value, body.size())) {
            for (qsizetype i = 0; i < body.size(); ++i)
                out[i] = QChar(char16_t(static_cast<unsigned char>(body[i])));
            return;
        }
        value = QString::fromLatin1(body);
        return;
    default:
        break;
    }
    convertTo(type, body, decoders, value);
}

}
