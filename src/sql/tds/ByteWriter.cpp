#include "sql/tds/ByteWriter.h"

namespace Tarnwell::Sql::Tds {

void ByteWriter::u8(std::uint8_t value)
{
    m_bytes->append(char(value));
}

void ByteWriter::u16(std::uint16_t value)
{
    u8(std::uint8_t(value));
    u8(std::uint8_t(value >> 8));
}

void ByteWriter::u16BigEndian(std::uint16_t value)
{
    u8(std::uint8_t(value >> 8));
    u8(std::uint8_t(value));
}

void ByteWriter::u32(std::uint32_t value)
{
    u16(std::uint16_t(value));
    u16(std::uint16_t(value >> 16));
}

void ByteWriter::u32BigEndian(std::uint32_t value)
{
    u16BigEndian(std::uint16_t(value >> 16));
    u16BigEndian(std::uint16_t(value));
}

void ByteWriter::u64(std::uint64_t value)
{
    u32(std::uint32_t(value));
    u32(std::uint32_t(value >> 32));
}

void ByteWriter::raw(QByteArrayView data)
{
    m_bytes->append(data.data(), data.size());
}

void ByteWriter::zeros(qsizetype count)
{
    m_bytes->append(count, '\0');
}

void ByteWriter::utf16(const QString &text)
{
    const qsizetype start = m_bytes->size();
    m_bytes->resize(start + 2 * text.size());
    char *out = m_bytes->data() + start;
    for (QChar c : text) {
        *out++ = char(c.unicode() & 0xFF);
        *out++ = char(c.unicode() >> 8);
    }
}

void ByteWriter::byteLengthText(const QString &text)
{
    u8(std::uint8_t(text.size()));
    utf16(text);
}

void ByteWriter::ushortLengthText(const QString &text)
{
    u16(std::uint16_t(text.size()));
    utf16(text);
}

void ByteWriter::patchU16(qsizetype offset, std::uint16_t value)
{
    (*m_bytes)[offset] = char(value & 0xFF);
    (*m_bytes)[offset + 1] = char(value >> 8);
}

void ByteWriter::patchU32(qsizetype offset, std::uint32_t value)
{
    patchU16(offset, std::uint16_t(value));
    patchU16(offset + 2, std::uint16_t(value >> 16));
}

namespace Detail {

char32_t nextCodePoint(std::string_view text, std::size_t &i)
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

}

std::size_t utf16LengthOfUtf8(std::string_view utf8)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size())
        units += Detail::nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return units;
}

}
