#include "sql/tds/ByteCursor.h"

#include <cstring>

namespace Tarnwell::Sql::Tds {

void ByteCursor::rewind(std::size_t position) noexcept
{
    m_position = position <= m_size ? position : m_size;
    m_short = false;
}

std::uint16_t ByteCursor::u16BigEndian()
{
    const auto *p = reinterpret_cast<const unsigned char *>(take(2));
    return p ? std::uint16_t((p[0] << 8) | p[1]) : 0;
}

std::uint32_t ByteCursor::u32BigEndian()
{
    const auto *p = reinterpret_cast<const unsigned char *>(take(4));
    return p ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3] : 0;
}

QString ByteCursor::utf16(std::size_t count)
{
    if (count > m_size) { // also keeps 2 * count from overflowing
        take(m_size + 1);
        return {};
    }
    const char *p = take(2 * count);
    if (!p)
        return {};
    QString text(qsizetype(count), Qt::Uninitialized);
    auto *out = text.data();
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(out, p, 2 * count); // UTF-16LE is the string's own layout here
        return text;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto lo = static_cast<unsigned char>(p[2 * i]);
        const auto hi = static_cast<unsigned char>(p[2 * i + 1]);
        out[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return text;
}

}
