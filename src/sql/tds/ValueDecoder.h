#pragma once

#include "sql/SqlValue.h"
#include "sql/tds/ByteCursor.h"
#include "sql/tds/TypeInfo.h"
#include "sql/tds/ValueConverter.h"

#include <QByteArray>

namespace Tarnwell::Sql::Tds {

// Reads one value from the wire as its bytes arrive: first its length prefix (one small
// step), then its body or its PLP chunks, piece by piece, kept or skipped. It never goes back
// over bytes it has taken, so a value spread over many packets costs no re-reading.
class ValueDecoder
{
public:
    // The largest value the client keeps; longer ones are refused as an error.
    static constexpr qsizetype DefaultMaxValueBytes = qsizetype(1) << 30;
    // The largest sql_variant value: 8000 bytes of data and its type properties.
    static constexpr std::uint32_t MaxVariantBytes = 8100;

    explicit ValueDecoder(qsizetype maxValueBytes = DefaultMaxValueBytes) : m_maxValueBytes(maxValueBytes) {}

    // Binary values (binary, varbinary, image, CLR types) keep at most this many leading bytes;
    // the rest is read past in pieces as it arrives, counted in the value's droppedBytes and
    // never stored. Negative: keep every byte (the default).
    void setBinaryBytesKept(qsizetype bytes) { m_binaryBytesKept = bytes; }
    // The value of a body that lies whole in the caller's bytes, with the binary cut above.
    SqlValue convert(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders) const
    {
        if (m_binaryBytesKept < 0 || body.size() <= m_binaryBytesKept)
            return ValueConverter::convert(type, body, decoders);
        return convertCut(type, body, decoders);
    }

    // The same, written over value (see ValueConverter::convertInto).
    void convertInto(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders, SqlValue &value) const
    {
        if (m_binaryBytesKept < 0 || body.size() <= m_binaryBytesKept)
            ValueConverter::convertInto(type, body, decoders, value);
        else
            value = convertCut(type, body, decoders);
    }

    // Starts a value of the given type; keep = false reads past it without storing it.
    void start(const TypeInfo &type, bool keep);
    // Takes what it can from the cursor; true once the value is complete. Throws
    // ProtocolException for a length the type cannot have.
    bool step(ByteCursor &cursor);
    // A value whose length prefix is at most two bytes and whose body is all in the cursor,
    // read in one go: true with its body (or with isNull), false when it needs start and
    // step instead (a long type, or bytes still to come; the cursor is then where it was).
    // Throws ProtocolException as step does.
    // Inline: it runs for every value of every row.
    bool readWhole(const TypeInfo &type, bool keep, ByteCursor &cursor, QByteArrayView &body, bool &isNull) const
    {
        const std::size_t start = cursor.position();
        std::uint32_t length = 0;
        switch (type.valueLength()) {
        case ValueLength::Fixed:
            if (type.maxLength == 0) {
                isNull = true;
                return true;
            }
            length = type.maxLength;
            break;
        case ValueLength::Byte:
            length = cursor.u8();
            if (cursor.isShort()) {
                cursor.rewind(start);
                return false;
            }
            if (length == 0) {
                isNull = true;
                return true;
            }
            break;
        case ValueLength::UShort:
            length = cursor.u16();
            if (cursor.isShort()) {
                cursor.rewind(start);
                return false;
            }
            if (length == 0xFFFF) {
                isNull = true;
                return true;
            }
            break;
        default:
            return false;
        }
        if (length > type.maxLength || (keep && length > std::uint64_t(m_maxValueBytes)))
            refuseLength(type, length);
        body = cursor.bytes(length);
        if (cursor.isShort()) {
            cursor.rewind(start);
            return false;
        }
        isNull = false;
        return true;
    }
    // The completed value (SqlNull for a null or a skipped value). Call it before the
    // cursor's bytes go away: a value that arrived whole is read straight from them.
    SqlValue take(TextDecoders &decoders);

private:
    enum class Stage { Prefix, Body, ChunkHeader, Done };

    bool readPrefix(ByteCursor &cursor);
    [[noreturn]] void refuseLength(const TypeInfo &type, std::uint32_t length) const;
    void expectBody(std::uint64_t length);
    void checkKeptSize(std::uint64_t size) const;
    SqlValue convertCut(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders) const;
    // Bytes of the current value to keep: all, or the binary cut.
    std::uint64_t keepLimit(const TypeInfo &type) const;

    const TypeInfo *m_type = nullptr;
    bool m_keep = true;
    Stage m_stage = Stage::Done;
    bool m_null = false;
    bool m_plp = false;
    bool m_plpLengthKnown = false;
    std::uint64_t m_plpLength = 0;
    std::uint64_t m_remaining = 0;
    std::uint64_t m_received = 0;
    QByteArray m_body;
    // A body that was whole in the cursor, read in place rather than copied.
    QByteArrayView m_direct;
    bool m_isDirect = false;
    std::uint64_t m_keepLimit = ~std::uint64_t(0);
    qsizetype m_maxValueBytes;
    qsizetype m_binaryBytesKept = -1;
};

}
