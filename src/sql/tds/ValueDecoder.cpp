#include "sql/tds/ValueDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"
#include "sql/tds/ValueConverter.h"

#include <algorithm>
#include <utility>

namespace Tarnwell::Sql::Tds {

namespace {

constexpr std::uint64_t PlpNull = ~std::uint64_t(0);
constexpr std::uint64_t PlpUnknownLength = ~std::uint64_t(0) - 1;
constexpr std::uint16_t UShortNull = 0xFFFF;
// Memory set aside ahead of a long value: enough for most, never what the server claims.
constexpr qsizetype MaxReserve = qsizetype(1) << 20;

bool isBinary(SqlType type)
{
    switch (type) {
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::BigBinary:
    case SqlType::BigVarBinary:
    case SqlType::Image:
    case SqlType::Udt:
        return true;
    default:
        return false;
    }
}

// Marks the bytes left out of a binary value that was cut.
void noteDropped(SqlValue &value, std::uint64_t dropped)
{
    if (auto *bytes = std::get_if<SqlBytes>(&value))
        bytes->droppedBytes = dropped;
    else if (auto *raw = std::get_if<SqlRawBytes>(&value))
        raw->droppedBytes = dropped;
}

[[noreturn]] void longerThanColumn(const TypeInfo &type, std::uint64_t length)
{
    throwMalformed(QStringLiteral("a %1 value of %2 bytes is longer than its column (%3)")
                       .arg(type.name()).arg(length).arg(type.maxLength));
}

}

void ValueDecoder::refuseLength(const TypeInfo &type, std::uint32_t length) const
{
    if (length > type.maxLength)
        longerThanColumn(type, length);
    throwMalformed(QStringLiteral("a %1 value of %2 bytes is larger than the client keeps (%3 bytes)")
                       .arg(type.name())
                       .arg(length)
                       .arg(m_maxValueBytes));
}

std::uint64_t ValueDecoder::keepLimit(const TypeInfo &type) const
{
    if (m_binaryBytesKept < 0 || !isBinary(type.type))
        return ~std::uint64_t(0);
    return std::uint64_t(m_binaryBytesKept);
}

SqlValue ValueDecoder::convertCut(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders) const
{
    const std::uint64_t limit = keepLimit(type);
    if (std::uint64_t(body.size()) <= limit)
        return ValueConverter::convert(type, body, decoders);
    SqlValue value = ValueConverter::convert(type, body.first(qsizetype(limit)), decoders);
    noteDropped(value, std::uint64_t(body.size()) - limit);
    return value;
}

void ValueDecoder::start(const TypeInfo &type, bool keep)
{
    m_type = &type;
    m_keep = keep;
    m_keepLimit = keep ? keepLimit(type) : 0;
    m_stage = Stage::Prefix;
    m_null = false;
    m_plp = false;
    m_plpLengthKnown = false;
    m_plpLength = 0;
    m_remaining = 0;
    m_received = 0;
    if (!m_body.isNull())
        m_body = QByteArray();
    m_direct = {};
    m_isDirect = false;
}

void ValueDecoder::checkKeptSize(std::uint64_t size) const
{
    if (m_keep && std::min(size, m_keepLimit) > std::uint64_t(m_maxValueBytes))
        throwMalformed(QStringLiteral("a %1 value of %2 bytes is larger than the client keeps (%3 bytes)")
                           .arg(m_type->name())
                           .arg(size)
                           .arg(m_maxValueBytes));
}

void ValueDecoder::expectBody(std::uint64_t length)
{
    checkKeptSize(length);
    m_remaining = length;
    m_stage = Stage::Body;
}

bool ValueDecoder::readPrefix(ByteCursor &cursor)
{
    const std::size_t start = cursor.position();
    const TypeInfo &type = *m_type;
    auto needMore = [&] {
        cursor.rewind(start);
        return false;
    };
    switch (type.valueLength()) {
    case ValueLength::Fixed:
        if (type.maxLength == 0) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        expectBody(type.maxLength);
        return true;
    case ValueLength::Byte: {
        const std::uint8_t length = cursor.u8();
        if (cursor.isShort())
            return needMore();
        if (length == 0) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        if (length > type.maxLength)
            longerThanColumn(type, length);
        expectBody(length);
        return true;
    }
    case ValueLength::UShort: {
        const std::uint16_t length = cursor.u16();
        if (cursor.isShort())
            return needMore();
        if (length == UShortNull) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        if (length > type.maxLength)
            longerThanColumn(type, length);
        expectBody(length);
        return true;
    }
    case ValueLength::Plp: {
        const std::uint64_t total = cursor.u64();
        if (cursor.isShort())
            return needMore();
        if (total == PlpNull) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        m_plp = true;
        m_plpLengthKnown = total != PlpUnknownLength;
        m_plpLength = total;
        if (m_plpLengthKnown) {
            checkKeptSize(total);
            if (m_keep)
                m_body.reserve(qsizetype(std::min({total, std::uint64_t(MaxReserve), m_keepLimit})));
        }
        m_stage = Stage::ChunkHeader;
        return true;
    }
    case ValueLength::TextPointer: {
        const std::uint8_t pointerLength = cursor.u8();
        if (cursor.isShort())
            return needMore();
        if (pointerLength == 0) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        cursor.skip(pointerLength + 8u); // text pointer and timestamp
        const std::uint32_t length = cursor.u32();
        if (cursor.isShort())
            return needMore();
        expectBody(length);
        return true;
    }
    case ValueLength::Variant: {
        const std::uint32_t length = cursor.u32();
        if (cursor.isShort())
            return needMore();
        if (length == 0) {
            m_null = true;
            m_stage = Stage::Done;
            return true;
        }
        if (length > MaxVariantBytes || length < 2)
            throwMalformed(QStringLiteral("a sql_variant value has %1 bytes").arg(length));
        expectBody(length);
        return true;
    }
    }
    return needMore();
}

bool ValueDecoder::step(ByteCursor &cursor)
{
    for (;;) {
        switch (m_stage) {
        case Stage::Done:
            return true;
        case Stage::Prefix:
            if (!readPrefix(cursor))
                return false;
            break;
        case Stage::Body: {
            if (!m_plp && m_received == 0 && m_remaining <= cursor.remaining()) {
                // The common case: the whole value is here, so it needs no copy.
                const auto count = std::size_t(m_remaining);
                m_direct = cursor.bytes(count);
                m_isDirect = m_keep;
                m_remaining = 0;
                m_received = count;
                m_stage = Stage::Done;
                break;
            }
            if (m_keep && !m_plp && m_received == 0) // set aside once, for a value spread over packets
                m_body.reserve(qsizetype(std::min({m_remaining, std::uint64_t(MaxReserve), m_keepLimit})));
            const auto count = std::size_t(std::min<std::uint64_t>(m_remaining, cursor.remaining()));
            const QByteArrayView piece = cursor.bytes(count);
            // Past the bytes kept, a piece is only counted: a long value costs no memory.
            const std::uint64_t room = m_keep ? m_keepLimit - std::min(m_keepLimit, std::uint64_t(m_body.size())) : 0;
            if (room > 0)
                m_body.append(piece.data(), qsizetype(std::min<std::uint64_t>(room, std::uint64_t(piece.size()))));
            m_remaining -= count;
            m_received += count;
            if (m_remaining > 0)
                return false;
            m_stage = m_plp ? Stage::ChunkHeader : Stage::Done;
            break;
        }
        case Stage::ChunkHeader: {
            const std::size_t start = cursor.position();
            const std::uint32_t chunk = cursor.u32();
            if (cursor.isShort()) {
                cursor.rewind(start);
                return false;
            }
            if (chunk == 0) {
                if (m_plpLengthKnown && m_received != m_plpLength)
                    throwMalformed(QStringLiteral("a %1 value ended after %2 of its %3 bytes")
                                       .arg(m_type->name()).arg(m_received).arg(m_plpLength));
                m_stage = Stage::Done;
                break;
            }
            if (m_plpLengthKnown && m_received + chunk > m_plpLength)
                throwMalformed(QStringLiteral("a %1 value runs past its stated %2 bytes").arg(m_type->name()).arg(m_plpLength));
            checkKeptSize(m_received + chunk);
            m_remaining = chunk;
            m_stage = Stage::Body;
            break;
        }
        }
    }
}

SqlValue ValueDecoder::take(TextDecoders &decoders)
{
    if (m_null || !m_keep)
        return SqlNull{};
    if (m_isDirect) {
        m_isDirect = false;
        return convert(*m_type, std::exchange(m_direct, {}), decoders);
    }
    SqlValue value = ValueConverter::convert(*m_type, m_body, decoders);
    if (m_received > std::uint64_t(m_body.size()))
        noteDropped(value, m_received - std::uint64_t(m_body.size()));
    m_body = QByteArray();
    return value;
}

}
