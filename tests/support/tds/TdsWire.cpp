#include "support/tds/TdsWire.h"

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Tarnwell::Testing::TdsWire {

using Sql::SqlBytes;
using Sql::SqlDateTime;
using Sql::SqlDateTimeOffset;
using Sql::SqlDecimal;
using Sql::SqlNull;
using Sql::SqlTime;
using Sql::SqlValue;
using Sql::UInt128;

void Writer::utf16(const QString &text)
{
    m_bytes.append(toUtf16(text));
}

void Writer::bVarChar(const QString &text)
{
    if (text.size() > 255)
        throw std::invalid_argument("a name longer than 255 characters: " + text.toStdString());
    u8(std::uint8_t(text.size()));
    utf16(text);
}

void Writer::usVarChar(const QString &text)
{
    if (text.size() > 65535)
        throw std::invalid_argument("a text longer than 65535 characters");
    u16(std::uint16_t(text.size()));
    utf16(text);
}

bool Reader::take(qsizetype count)
{
    if (m_failed || count < 0 || count > remaining()) {
        m_failed = true;
        return false;
    }
    return true;
}

std::uint8_t Reader::u8()
{
    if (!take(1))
        return 0;
    return std::uint8_t(m_bytes[m_position++]);
}

const char *Reader::advance(qsizetype count)
{
    if (!take(count))
        return nullptr;
    const char *at = m_bytes.constData() + m_position;
    m_position += count;
    return at;
}

QByteArray Reader::bytes(qsizetype count)
{
    const char *at = advance(count);
    return at ? QByteArray(at, count) : QByteArray();
}

QString Reader::utf16(qsizetype characters)
{
    return fromUtf16(bytes(characters * 2));
}

void Reader::seek(qsizetype position)
{
    if (position < 0 || position > m_bytes.size())
        m_failed = true;
    else
        m_position = position;
}

QByteArray toUtf16(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString fromUtf16(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8))));
    return text;
}

QByteArray toCodePage1252(const QString &text)
{
    // 0x80..0x9F of code page 1252; 0 where the code page has no character.
    static constexpr std::array<char16_t, 32> High = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(char(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (High[i] != 0 && High[i] == u) {
                mapped = char(0x80 + i);
                break;
            }
        }
        bytes.append(mapped);
    }
    return bytes;
}

QByteArray defaultCollation()
{
    // LCID 0x0409 with IgnoreCase, IgnoreKana and IgnoreWidth; sort id 52.
    return QByteArray::fromHex("0904d00034");
}

QByteArray packets(std::uint8_t type, const QByteArray &payload, int packetSize, std::uint16_t spid, bool endOfMessage,
                   std::uint8_t *packetId)
{
    const int room = packetSize - HeaderSize;
    std::uint8_t ownId = 1;
    std::uint8_t &id = packetId ? *packetId : ownId;
    QByteArray out;
    qsizetype offset = 0;
    do {
        const qsizetype chunk = std::min<qsizetype>(room, payload.size() - offset);
        const bool last = offset + chunk >= payload.size();
        Writer header;
        header.u8(type);
        header.u8(last && endOfMessage ? StatusEndOfMessage : 0);
        header.u16be(std::uint16_t(chunk + HeaderSize));
        header.u16be(spid);
        header.u8(id++);
        header.u8(0);
        out.append(header.data());
        out.append(payload.mid(offset, chunk));
        offset += chunk;
    } while (offset < payload.size());
    return out;
}

QByteArray messageToken(const TdsMessage &message, const QString &serverName)
{
    Writer body;
    body.u32(std::uint32_t(message.number));
    body.u8(std::uint8_t(message.state));
    body.u8(std::uint8_t(message.severity));
    body.usVarChar(message.text);
    body.bVarChar(serverName);
    body.bVarChar(message.procedure);
    body.u32(std::uint32_t(message.line));
    Writer token;
    token.u8(message.severity > 10 ? 0xAA : 0xAB);
    token.u16(std::uint16_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray doneToken(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t count)
{
    Writer w;
    w.u8(token);
    w.u16(status);
    w.u16(command);
    w.u64(count);
    return w.take();
}

QByteArray envChange(std::uint8_t type, const QString &newValue, const QString &oldValue)
{
    Writer body;
    body.u8(type);
    body.bVarChar(newValue);
    body.bVarChar(oldValue);
    Writer token;
    token.u8(0xE3);
    token.u16(std::uint16_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray envChangeBytes(std::uint8_t type, const QByteArray &newValue, const QByteArray &oldValue)
{
    Writer body;
    body.u8(type);
    body.u8(std::uint8_t(newValue.size()));
    body.bytes(newValue);
    body.u8(std::uint8_t(oldValue.size()));
    body.bytes(oldValue);
    Writer token;
    token.u8(0xE3);
    token.u16(std::uint16_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray envChangeRouting(const QString &host, std::uint16_t port)
{
    Writer value;
    value.u8(0); // TCP
    value.u16(port);
    value.usVarChar(host);
    Writer body;
    body.u8(EnvChange::Routing);
    body.u16(std::uint16_t(value.size()));
    body.bytes(value.data());
    body.u16(0);
    Writer token;
    token.u8(0xE3);
    token.u16(std::uint16_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray loginAck(std::uint32_t tdsVersion, const QString &programName, std::uint32_t programVersion)
{
    Writer body;
    body.u8(1); // T-SQL
    body.u32be(tdsVersion);
    body.bVarChar(programName);
    body.u32be(programVersion);
    Writer token;
    token.u8(0xAD);
    token.u16(std::uint16_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray returnStatus(int status)
{
    Writer w;
    w.u8(0x79);
    w.u32(std::uint32_t(status));
    return w.take();
}

QByteArray fedAuthInfo(const QString &stsUrl, const QString &spn)
{
    // Offsets count from CountOfInfoIDs.
    const QByteArray sts = toUtf16(stsUrl);
    const QByteArray principal = toUtf16(spn);
    Writer body;
    body.u32(2);
    const std::uint32_t dataStart = 4 + 2 * 9;
    body.u8(0x01);
    body.u32(std::uint32_t(sts.size()));
    body.u32(dataStart);
    body.u8(0x02);
    body.u32(std::uint32_t(principal.size()));
    body.u32(dataStart + std::uint32_t(sts.size()));
    body.bytes(sts);
    body.bytes(principal);
    Writer token;
    token.u8(0xEE);
    token.u32(std::uint32_t(body.size()));
    token.bytes(body.data());
    return token.take();
}

QByteArray plpBytes(const QByteArray &data, int chunkSize, bool unknownLength)
{
    Writer w;
    w.u64(unknownLength ? 0xFFFFFFFFFFFFFFFEULL : std::uint64_t(data.size()));
    const int chunk = std::max(1, chunkSize);
    for (qsizetype offset = 0; offset < data.size(); offset += chunk) {
        const QByteArray bytes = data.mid(offset, chunk);
        w.u32(std::uint32_t(bytes.size()));
        w.bytes(bytes);
    }
    w.u32(0);
    return w.take();
}

namespace {

[[noreturn]] void refuse(const TdsColumn &column, const std::string &why)
{
    throw std::invalid_argument("column \"" + column.name.toStdString() + "\": " + why);
}

bool isMax(const TdsColumn &column)
{
    return column.length == TdsColumn::Max
        && (column.type == TdsType::VarChar || column.type == TdsType::NVarChar || column.type == TdsType::VarBinary);
}

bool isPlp(const TdsColumn &column)
{
    return isMax(column) || column.type == TdsType::Xml || column.type == TdsType::Udt;
}

int decimalSize(int precision)
{
    if (precision <= 9)
        return 5;
    if (precision <= 19)
        return 9;
    if (precision <= 28)
        return 13;
    return 17;
}

int timeSize(int scale)
{
    if (scale <= 2)
        return 3;
    if (scale <= 4)
        return 4;
    return 5;
}

void checkColumn(const TdsColumn &column)
{
    switch (column.type) {
    case TdsType::Decimal:
    case TdsType::Numeric:
        if (column.precision < 1 || column.precision > 38 || column.scale < 0 || column.scale > column.precision)
            refuse(column, "precision 1..38 and scale 0..precision");
        break;
    case TdsType::Time:
    case TdsType::DateTime2:
    case TdsType::DateTimeOffset:
        if (column.scale < 0 || column.scale > 7)
            refuse(column, "scale 0..7");
        break;
    case TdsType::Char:
    case TdsType::Binary:
        if (column.length < 1 || column.length > 8000)
            refuse(column, "length 1..8000");
        break;
    case TdsType::VarChar:
    case TdsType::VarBinary:
        if (!isMax(column) && (column.length < 1 || column.length > 8000))
            refuse(column, "length 1..8000 or Max");
        break;
    case TdsType::NChar:
        if (column.length < 1 || column.length > 4000)
            refuse(column, "length 1..4000");
        break;
    case TdsType::NVarChar:
        if (!isMax(column) && (column.length < 1 || column.length > 4000))
            refuse(column, "length 1..4000 or Max");
        break;
    default:
        break;
    }
}

void typeInfo(Writer &w, const TdsColumn &column)
{
    const bool n = column.nullable;
    switch (column.type) {
    case TdsType::TinyInt:
    case TdsType::SmallInt:
    case TdsType::Int:
    case TdsType::BigInt: {
        static constexpr std::uint8_t Fixed[] = {0x30, 0x34, 0x38, 0x7F};
        static constexpr std::uint8_t Size[] = {1, 2, 4, 8};
        const int index = int(column.type) - int(TdsType::TinyInt);
        if (n) {
            w.u8(0x26);
            w.u8(Size[index]);
        } else {
            w.u8(Fixed[index]);
        }
        return;
    }
    case TdsType::Bit:
        if (n) {
            w.u8(0x68);
            w.u8(1);
        } else {
            w.u8(0x32);
        }
        return;
    case TdsType::Decimal:
    case TdsType::Numeric:
        w.u8(column.type == TdsType::Decimal ? 0x6A : 0x6C);
        w.u8(std::uint8_t(decimalSize(column.precision)));
        w.u8(std::uint8_t(column.precision));
        w.u8(std::uint8_t(column.scale));
        return;
    case TdsType::SmallMoney:
    case TdsType::Money:
        if (n) {
            w.u8(0x6E);
            w.u8(column.type == TdsType::Money ? 8 : 4);
        } else {
            w.u8(column.type == TdsType::Money ? 0x3C : 0x7A);
        }
        return;
    case TdsType::Real:
    case TdsType::Float:
        if (n) {
            w.u8(0x6D);
            w.u8(column.type == TdsType::Float ? 8 : 4);
        } else {
            w.u8(column.type == TdsType::Float ? 0x3E : 0x3B);
        }
        return;
    case TdsType::SmallDateTime:
    case TdsType::DateTime:
        if (n) {
            w.u8(0x6F);
            w.u8(column.type == TdsType::DateTime ? 8 : 4);
        } else {
            w.u8(column.type == TdsType::DateTime ? 0x3D : 0x3A);
        }
        return;
    case TdsType::Date:
        w.u8(0x28);
        return;
    case TdsType::Time:
        w.u8(0x29);
        w.u8(std::uint8_t(column.scale));
        return;
    case TdsType::DateTime2:
        w.u8(0x2A);
        w.u8(std::uint8_t(column.scale));
        return;
    case TdsType::DateTimeOffset:
        w.u8(0x2B);
        w.u8(std::uint8_t(column.scale));
        return;
    case TdsType::UniqueIdentifier:
        w.u8(0x24);
        w.u8(16);
        return;
    case TdsType::Char:
    case TdsType::VarChar:
        w.u8(column.type == TdsType::Char ? 0xAF : 0xA7);
        w.u16(isMax(column) ? 0xFFFF : std::uint16_t(column.length));
        w.bytes(defaultCollation());
        return;
    case TdsType::NChar:
    case TdsType::NVarChar:
        w.u8(column.type == TdsType::NChar ? 0xEF : 0xE7);
        w.u16(isMax(column) ? 0xFFFF : std::uint16_t(column.length * 2));
        w.bytes(defaultCollation());
        return;
    case TdsType::Binary:
    case TdsType::VarBinary:
        w.u8(column.type == TdsType::Binary ? 0xAD : 0xA5);
        w.u16(isMax(column) ? 0xFFFF : std::uint16_t(column.length));
        return;
    case TdsType::Text:
    case TdsType::NText:
    case TdsType::Image:
        w.u8(column.type == TdsType::Text ? 0x23 : column.type == TdsType::NText ? 0x63 : 0x22);
        w.u32(column.type == TdsType::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
        if (column.type != TdsType::Image)
            w.bytes(defaultCollation());
        // The table the column comes from: one part.
        w.u8(1);
        w.usVarChar(QStringLiteral("t"));
        return;
    case TdsType::Xml:
        w.u8(0xF1);
        w.u8(0); // no schema
        return;
    case TdsType::SqlVariant:
        w.u8(0x62);
        w.u32(8016);
        return;
    case TdsType::Udt:
        w.u8(0xF0);
        w.u16(0xFFFF);
        w.bVarChar(QStringLiteral("master"));
        w.bVarChar(QStringLiteral("sys"));
        w.bVarChar(column.udtTypeName);
        w.usVarChar(column.udtTypeName + QStringLiteral(", Tarnwell.Tests, Version=1.0.0.0"));
        return;
    }
}

std::int64_t integerOf(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return *i;
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    refuse(column, "takes an integer");
}

UInt128 power10(int exponent)
{
    UInt128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

int digitCount(UInt128 value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The value as a decimal with exactly the given scale.
SqlDecimal scaledDecimal(const TdsColumn &column, const SqlValue &value, int scale)
{
    SqlDecimal decimal;
    if (const auto *d = std::get_if<SqlDecimal>(&value)) {
        decimal = *d;
    } else if (const auto *i = std::get_if<std::int64_t>(&value)) {
        decimal.negative = *i < 0;
        decimal.magnitude = *i < 0 ? UInt128(-(*i + 1)) + 1 : UInt128(*i); // safe for INT64_MIN
    } else {
        refuse(column, "takes a SqlDecimal or an integer");
    }
    if (decimal.scale > scale) {
        const UInt128 divisor = power10(decimal.scale - scale);
        if (decimal.magnitude % divisor != 0)
            refuse(column, "has more digits after the point than its scale");
        decimal.magnitude /= divisor;
    } else {
        decimal.magnitude *= power10(scale - decimal.scale);
    }
    decimal.scale = std::uint8_t(scale);
    return decimal;
}

std::int64_t moneyUnits(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *d = std::get_if<double>(&value))
        return std::llround(*d * 10000.0);
    const SqlDecimal decimal = scaledDecimal(column, value, 4);
    if (decimal.magnitude > UInt128(std::numeric_limits<std::int64_t>::max()))
        refuse(column, "out of the money range");
    const auto units = std::int64_t(decimal.magnitude);
    return decimal.negative ? -units : units;
}

double floatOf(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    if (const auto *f = std::get_if<float>(&value))
        return *f;
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return double(*i);
    refuse(column, "takes a double or a float");
}

constexpr std::int64_t TicksPerDay = 864000000000LL;

SqlDateTime dateTimeOf(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *d = std::get_if<SqlDateTime>(&value)) {
        if (!d->date.isValid() || d->ticks < 0 || d->ticks >= TicksPerDay)
            refuse(column, "an invalid SqlDateTime");
        return *d;
    }
    refuse(column, "takes a SqlDateTime");
}

std::int64_t daysSince(QDate date, QDate origin)
{
    return date.toJulianDay() - origin.toJulianDay();
}

void writeTimeUnits(Writer &w, std::int64_t ticks, int scale)
{
    std::uint64_t units = std::uint64_t(ticks);
    for (int i = scale; i < 7; ++i)
        units /= 10;
    const int size = timeSize(scale);
    for (int i = 0; i < size; ++i)
        w.u8(std::uint8_t(units >> (8 * i)));
}

void writeDate3(Writer &w, QDate date)
{
    const std::int64_t days = daysSince(date, QDate(1, 1, 1));
    w.u8(std::uint8_t(days));
    w.u8(std::uint8_t(days >> 8));
    w.u8(std::uint8_t(days >> 16));
}

QByteArray guidBytes(const QUuid &uuid)
{
    Writer w;
    w.u32(uuid.data1);
    w.u16(uuid.data2);
    w.u16(uuid.data3);
    for (unsigned char b : uuid.data4)
        w.u8(b);
    return w.take();
}

QByteArray bytesOf(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *b = std::get_if<SqlBytes>(&value))
        return b->bytes;
    if (const auto *r = std::get_if<Sql::SqlRawBytes>(&value))
        return r->bytes;
    refuse(column, "takes bytes");
}

QByteArray singleByteText(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *s = std::get_if<QString>(&value))
        return toCodePage1252(*s);
    if (const auto *b = std::get_if<SqlBytes>(&value))
        return b->bytes;
    refuse(column, "takes a QString or SqlBytes");
}

QString unicodeText(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *s = std::get_if<QString>(&value))
        return *s;
    refuse(column, "takes a QString");
}

// The data of a character or binary value, padded and checked against the column.
QByteArray stringData(const TdsColumn &column, const SqlValue &value)
{
    QByteArray data;
    switch (column.type) {
    case TdsType::Char:
    case TdsType::VarChar:
    case TdsType::Text:
        data = singleByteText(column, value);
        if (column.type == TdsType::Char && data.size() < column.length)
            data.append(QByteArray(column.length - data.size(), ' '));
        break;
    case TdsType::NChar:
    case TdsType::NVarChar:
    case TdsType::NText:
    case TdsType::Xml: {
        QString text = unicodeText(column, value);
        if (column.type == TdsType::NChar && text.size() < column.length)
            text.append(QString(column.length - text.size(), QLatin1Char(' ')));
        data = toUtf16(text);
        break;
    }
    default:
        data = bytesOf(column, value);
        if (column.type == TdsType::Binary && data.size() < column.length)
            data.append(QByteArray(column.length - data.size(), '\0'));
        break;
    }
    const bool limited = column.type == TdsType::Char || column.type == TdsType::VarChar || column.type == TdsType::NChar
        || column.type == TdsType::NVarChar || column.type == TdsType::Binary || column.type == TdsType::VarBinary;
    if (limited && !isMax(column)) {
        const int limit = (column.type == TdsType::NChar || column.type == TdsType::NVarChar) ? column.length * 2 : column.length;
        if (data.size() > limit)
            refuse(column, "value longer than the column");
    }
    return data;
}

void writePlp(Writer &w, const QByteArray &data, const TdsResultSet &options)
{
    w.bytes(plpBytes(data, options.plpChunkSize, options.plpUnknownLength));
}

// The fixed-size little-endian bytes of an integer of the given width.
void writeInteger(Writer &w, const TdsColumn &column, std::int64_t value, int size)
{
    const std::int64_t low = size == 1 ? 0 : size == 2 ? INT16_MIN : size == 4 ? INT32_MIN : INT64_MIN;
    const std::int64_t high = size == 1 ? 255 : size == 2 ? INT16_MAX : size == 4 ? INT32_MAX : INT64_MAX;
    if (value < low || value > high)
        refuse(column, "integer out of range");
    for (int i = 0; i < size; ++i)
        w.u8(std::uint8_t(std::uint64_t(value) >> (8 * i)));
}

void writeDecimalData(Writer &w, const TdsColumn &column, const SqlValue &value)
{
    const SqlDecimal decimal = scaledDecimal(column, value, column.scale);
    if (digitCount(decimal.magnitude) > column.precision)
        refuse(column, "more digits than the precision");
    w.u8(decimal.negative ? 0 : 1);
    const int size = decimalSize(column.precision) - 1;
    for (int i = 0; i < size; ++i)
        w.u8(std::uint8_t(decimal.magnitude >> (8 * i)));
}

void writeMoney(Writer &w, const TdsColumn &column, const SqlValue &value)
{
    const std::int64_t units = moneyUnits(column, value);
    if (column.type == TdsType::SmallMoney) {
        if (units < INT32_MIN || units > INT32_MAX)
            refuse(column, "out of the smallmoney range");
        w.u32(std::uint32_t(std::int32_t(units)));
    } else {
        w.u32(std::uint32_t(std::uint64_t(units) >> 32));
        w.u32(std::uint32_t(units));
    }
}

void writeDateTime(Writer &w, const TdsColumn &column, const SqlValue &value)
{
    const SqlDateTime dt = dateTimeOf(column, value);
    std::int64_t days = daysSince(dt.date, QDate(1900, 1, 1));
    if (column.type == TdsType::SmallDateTime) {
        std::int64_t minutes = (dt.ticks + 300000000) / 600000000;
        if (minutes == 24 * 60) {
            minutes = 0;
            ++days;
        }
        if (days < 0 || days > 65535)
            refuse(column, "out of the smalldatetime range");
        w.u16(std::uint16_t(days));
        w.u16(std::uint16_t(minutes));
        return;
    }
    std::int64_t parts = (dt.ticks * 3 + 50000) / 100000; // 1/300 s
    if (parts == 300LL * 86400) {
        parts = 0;
        ++days;
    }
    w.u32(std::uint32_t(std::int32_t(days)));
    w.u32(std::uint32_t(parts));
}

// Writes the value's bytes without any length prefix; used by rows and sql_variant.
void writeData(Writer &w, const TdsColumn &column, const SqlValue &value)
{
    switch (column.type) {
    case TdsType::TinyInt:
        return writeInteger(w, column, integerOf(column, value), 1);
    case TdsType::SmallInt:
        return writeInteger(w, column, integerOf(column, value), 2);
    case TdsType::Int:
        return writeInteger(w, column, integerOf(column, value), 4);
    case TdsType::BigInt:
        return writeInteger(w, column, integerOf(column, value), 8);
    case TdsType::Bit: {
        const std::int64_t bit = integerOf(column, value);
        return w.u8(bit ? 1 : 0);
    }
    case TdsType::Decimal:
    case TdsType::Numeric:
        return writeDecimalData(w, column, value);
    case TdsType::SmallMoney:
    case TdsType::Money:
        return writeMoney(w, column, value);
    case TdsType::Real: {
        const float f = float(floatOf(column, value));
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return w.u32(bits);
    }
    case TdsType::Float: {
        const double d = floatOf(column, value);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return w.u64(bits);
    }
    case TdsType::SmallDateTime:
    case TdsType::DateTime:
        return writeDateTime(w, column, value);
    case TdsType::Date:
        return writeDate3(w, dateTimeOf(column, value).date);
    case TdsType::Time: {
        const auto *t = std::get_if<SqlTime>(&value);
        if (!t || t->ticks < 0 || t->ticks >= TicksPerDay)
            refuse(column, "takes a SqlTime within a day");
        return writeTimeUnits(w, t->ticks, column.scale);
    }
    case TdsType::DateTime2: {
        const SqlDateTime dt = dateTimeOf(column, value);
        writeTimeUnits(w, dt.ticks, column.scale);
        return writeDate3(w, dt.date);
    }
    case TdsType::DateTimeOffset: {
        const auto *o = std::get_if<SqlDateTimeOffset>(&value);
        if (!o || !o->date.isValid() || o->ticks < 0 || o->ticks >= TicksPerDay)
            refuse(column, "takes a SqlDateTimeOffset");
        // The wire holds UTC.
        std::int64_t ticks = o->ticks - std::int64_t(o->offsetMinutes) * 600000000LL;
        QDate date = o->date;
        while (ticks < 0) {
            ticks += TicksPerDay;
            date = date.addDays(-1);
        }
        while (ticks >= TicksPerDay) {
            ticks -= TicksPerDay;
            date = date.addDays(1);
        }
        writeTimeUnits(w, ticks, column.scale);
        writeDate3(w, date);
        return w.u16(std::uint16_t(std::int16_t(o->offsetMinutes)));
    }
    case TdsType::UniqueIdentifier: {
        const auto *u = std::get_if<QUuid>(&value);
        if (!u)
            refuse(column, "takes a QUuid");
        return w.bytes(guidBytes(*u));
    }
    default:
        return w.bytes(stringData(column, value));
    }
}

int dataSize(const TdsColumn &column)
{
    switch (column.type) {
    case TdsType::TinyInt:
    case TdsType::Bit:
        return 1;
    case TdsType::SmallInt:
        return 2;
    case TdsType::Int:
    case TdsType::Real:
    case TdsType::SmallMoney:
    case TdsType::SmallDateTime:
        return 4;
    case TdsType::BigInt:
    case TdsType::Float:
    case TdsType::Money:
    case TdsType::DateTime:
        return 8;
    case TdsType::Date:
        return 3;
    case TdsType::Time:
        return timeSize(column.scale);
    case TdsType::DateTime2:
        return timeSize(column.scale) + 3;
    case TdsType::DateTimeOffset:
        return timeSize(column.scale) + 5;
    case TdsType::UniqueIdentifier:
        return 16;
    case TdsType::Decimal:
    case TdsType::Numeric:
        return decimalSize(column.precision);
    default:
        return 0;
    }
}

TdsColumn inferredVariantType(const TdsColumn &column, const SqlValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return TdsColumn::of({}, (*i >= INT32_MIN && *i <= INT32_MAX) ? TdsType::Int : TdsType::BigInt);
    if (std::holds_alternative<bool>(value))
        return TdsColumn::bit({});
    if (const auto *s = std::get_if<QString>(&value))
        return TdsColumn::nVarChar({}, std::max<int>(1, int(s->size())));
    if (const auto *b = std::get_if<SqlBytes>(&value))
        return TdsColumn::varBinary({}, std::max<int>(1, int(b->bytes.size())));
    if (const auto *d = std::get_if<SqlDecimal>(&value))
        return TdsColumn::decimal({}, std::max<int>(digitCount(d->magnitude), d->scale), d->scale);
    if (std::holds_alternative<double>(value))
        return TdsColumn::floating({});
    if (std::holds_alternative<float>(value))
        return TdsColumn::real({});
    if (std::holds_alternative<SqlDateTime>(value))
        return TdsColumn::dateTime2({});
    if (std::holds_alternative<SqlTime>(value))
        return TdsColumn::time({});
    if (std::holds_alternative<SqlDateTimeOffset>(value))
        return TdsColumn::dateTimeOffset({});
    if (std::holds_alternative<QUuid>(value))
        return TdsColumn::uniqueIdentifier({});
    refuse(column, "no sql_variant base type for this value");
}

void writeVariant(Writer &w, const TdsColumn &column, const TdsValue &cell)
{
    TdsColumn base = cell.variantBaseType() ? *cell.variantBaseType() : inferredVariantType(column, cell.value());
    base.nullable = false;
    base.name = column.name;
    checkColumn(base);
    Writer body;
    switch (base.type) {
    case TdsType::Decimal:
    case TdsType::Numeric: {
        body.u8(base.type == TdsType::Decimal ? 0x6A : 0x6C);
        body.u8(2);
        body.u8(std::uint8_t(base.precision));
        body.u8(std::uint8_t(base.scale));
        break;
    }
    case TdsType::Time:
    case TdsType::DateTime2:
    case TdsType::DateTimeOffset:
        body.u8(base.type == TdsType::Time ? 0x29 : base.type == TdsType::DateTime2 ? 0x2A : 0x2B);
        body.u8(1);
        body.u8(std::uint8_t(base.scale));
        break;
    case TdsType::Date:
        body.u8(0x28);
        body.u8(0);
        break;
    case TdsType::UniqueIdentifier:
        body.u8(0x24);
        body.u8(0);
        break;
    case TdsType::Char:
    case TdsType::VarChar:
    case TdsType::NChar:
    case TdsType::NVarChar: {
        if (isMax(base))
            refuse(column, "sql_variant cannot hold (max) values");
        typeInfo(body, base); // type, max length, collation
        const QByteArray rest = body.take();
        body.u8(std::uint8_t(rest[0]));
        body.u8(7);
        body.bytes(rest.mid(3, 5)); // collation
        body.bytes(rest.mid(1, 2)); // max length
        break;
    }
    case TdsType::Binary:
    case TdsType::VarBinary: {
        if (isMax(base))
            refuse(column, "sql_variant cannot hold (max) values");
        body.u8(base.type == TdsType::Binary ? 0xAD : 0xA5);
        body.u8(2);
        body.u16(std::uint16_t(base.length));
        break;
    }
    case TdsType::Text:
    case TdsType::NText:
    case TdsType::Image:
    case TdsType::Xml:
    case TdsType::SqlVariant:
    case TdsType::Udt:
        refuse(column, "not a sql_variant base type");
    default:
        typeInfo(body, base); // the fixed-length types: one byte
        body.u8(0);
        break;
    }
    writeData(body, base, cell.value());
    w.u32(std::uint32_t(body.size()));
    w.bytes(body.data());
}

void writeCell(Writer &w, const TdsColumn &column, const TdsValue &cell, const TdsResultSet &options)
{
    const SqlValue &value = cell.value();
    const bool null = cell.isNull();
    if (null && !column.nullable)
        refuse(column, "NULL in a NOT NULL column");

    if (column.type == TdsType::SqlVariant) {
        if (null)
            return w.u32(0);
        return writeVariant(w, column, cell);
    }
    if (isPlp(column)) {
        if (null)
            return w.u64(0xFFFFFFFFFFFFFFFFULL);
        if (column.type == TdsType::Udt)
            return writePlp(w, bytesOf(column, value), options);
        return writePlp(w, stringData(column, value), options);
    }
    switch (column.type) {
    case TdsType::Text:
    case TdsType::NText:
    case TdsType::Image: {
        if (null)
            return w.u8(0);
        const QByteArray data = stringData(column, value);
        w.u8(16);
        w.bytes(QByteArray(16, '\x01')); // text pointer
        w.bytes(QByteArray(8, '\x02'));  // timestamp
        w.u32(std::uint32_t(data.size()));
        return w.bytes(data);
    }
    case TdsType::Char:
    case TdsType::VarChar:
    case TdsType::NChar:
    case TdsType::NVarChar:
    case TdsType::Binary:
    case TdsType::VarBinary: {
        if (null)
            return w.u16(0xFFFF);
        const QByteArray data = stringData(column, value);
        w.u16(std::uint16_t(data.size()));
        return w.bytes(data);
    }
    default:
        break;
    }
    // Fixed-length types of NOT NULL columns have no length byte; every other type has one.
    const bool fixed = !column.nullable
        && (column.type == TdsType::TinyInt || column.type == TdsType::SmallInt || column.type == TdsType::Int
            || column.type == TdsType::BigInt || column.type == TdsType::Bit || column.type == TdsType::SmallMoney
            || column.type == TdsType::Money || column.type == TdsType::Real || column.type == TdsType::Float
            || column.type == TdsType::SmallDateTime || column.type == TdsType::DateTime);
    if (null)
        return w.u8(0);
    if (!fixed)
        w.u8(std::uint8_t(dataSize(column)));
    writeData(w, column, value);
}

void checkRow(const QList<TdsColumn> &columns, const TdsRow &values)
{
    if (values.size() != columns.size())
        throw std::invalid_argument("a row with " + std::to_string(values.size()) + " values for "
                                    + std::to_string(columns.size()) + " columns");
}

}

QByteArray columnMetadata(const QList<TdsColumn> &columns)
{
    if (columns.isEmpty() || columns.size() > 4096)
        throw std::invalid_argument("a result set needs 1 to 4096 columns");
    Writer w;
    w.u8(0x81);
    w.u16(std::uint16_t(columns.size()));
    for (const TdsColumn &column : columns) {
        checkColumn(column);
        w.u32(0); // user type
        w.u16(column.nullable ? 0x0001 : 0x0000);
        typeInfo(w, column);
        w.bVarChar(column.name);
    }
    return w.take();
}

QByteArray row(const QList<TdsColumn> &columns, const TdsRow &values, const TdsResultSet &options)
{
    checkRow(columns, values);
    Writer w;
    w.u8(0xD1);
    for (qsizetype i = 0; i < columns.size(); ++i)
        writeCell(w, columns[i], values[i], options);
    return w.take();
}

QByteArray nbcRow(const QList<TdsColumn> &columns, const TdsRow &values, const TdsResultSet &options)
{
    checkRow(columns, values);
    Writer w;
    w.u8(0xD2);
    QByteArray bitmap((columns.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (values[i].isNull()) {
            if (!columns[i].nullable)
                refuse(columns[i], "NULL in a NOT NULL column");
            bitmap[i / 8] = char(std::uint8_t(bitmap[i / 8]) | (1 << (i % 8)));
        }
    }
    w.bytes(bitmap);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (!values[i].isNull())
            writeCell(w, columns[i], values[i], options);
    }
    return w.take();
}

}
