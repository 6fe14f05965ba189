#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tarnwell::Sql::Tds {

// Reads little-endian fields from a byte range. Reading past the end never touches memory
// outside the range: it yields zeros or empty values and marks the cursor short, so a
// decoder can read a whole unit and then ask once whether all of it was there.
class ByteCursor
{
public:
    ByteCursor() = default;
    ByteCursor(const char *data, std::size_t size) : m_data(data), m_size(size) {}
    explicit ByteCursor(QByteArrayView bytes)
        : m_data(bytes.data()), m_size(std::size_t(bytes.size()))
    {
    }

    std::size_t position() const noexcept { return m_position; }
    std::size_t size() const noexcept { return m_size; }
    std::size_t remaining() const noexcept { return m_size - m_position; }
    bool atEnd() const noexcept { return m_position >= m_size; }
    bool isShort() const noexcept { return m_short; }
    bool has(std::size_t count) const noexcept { return !m_short && remaining() >= count; }
    // Goes back to an earlier position and forgets that a read ran short.
    void rewind(std::size_t position) noexcept;

    // Inline: these run for every value of every row.
    std::uint8_t u8() { return std::uint8_t(unsignedOfWidth(1)); }
    std::uint16_t u16() { return std::uint16_t(unsignedOfWidth(2)); }
    std::uint16_t u16BigEndian();
    std::uint32_t u32() { return std::uint32_t(unsignedOfWidth(4)); }
    std::uint32_t u32BigEndian();
    std::uint64_t u64() { return unsignedOfWidth(8); }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::int64_t i64() { return std::int64_t(u64()); }
    // An unsigned integer of 1 to 8 bytes.
    std::uint64_t unsignedOfWidth(std::size_t width)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(take(width));
        if (!p || width > 8)
            return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= std::uint64_t(p[i]) << (8 * i);
        return value;
    }

    QByteArrayView bytes(std::size_t count)
    {
        const char *p = take(count);
        return p ? QByteArrayView(p, qsizetype(count)) : QByteArrayView();
    }
    void skip(std::size_t count) { take(count); }
    // count UTF-16 code units (2 * count bytes).
    QString utf16(std::size_t count);
    // B_VARCHAR: a one-byte character count, then UTF-16.
    QString byteLengthText() { return utf16(u8()); }
    // US_VARCHAR: a two-byte character count, then UTF-16.
    QString ushortLengthText() { return utf16(u16()); }
    // B_VARBYTE: a one-byte byte count, then the bytes.
    QByteArrayView byteLengthBytes() { return bytes(u8()); }
    QByteArrayView ushortLengthBytes() { return bytes(u16()); }

private:
    const char *take(std::size_t count)
    {
        if (m_short || m_size - m_position < count) {
            m_short = true;
            m_position = m_size;
            return nullptr;
        }
        const char *start = m_data + m_position;
        m_position += count;
        return start;
    }

    const char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_short = false;
};

}
