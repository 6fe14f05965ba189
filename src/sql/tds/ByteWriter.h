#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>

namespace Tarnwell::Sql::Tds {

// Appends little-endian fields to a byte array.
class ByteWriter
{
public:
    ByteWriter() = default;
    explicit ByteWriter(QByteArray &target) : m_bytes(&target) {}

    QByteArray &bytes() { return *m_bytes; }
    qsizetype size() const { return m_bytes->size(); }

    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u16BigEndian(std::uint16_t value);
    void u32(std::uint32_t value);
    void u32BigEndian(std::uint32_t value);
    void u64(std::uint64_t value);
    void raw(QByteArrayView data);
    void zeros(qsizetype count);
    // UTF-16LE code units of the text, no length.
    void utf16(const QString &text);
    // B_VARCHAR: a one-byte character count, then UTF-16LE. Longer text is an error of the caller.
    void byteLengthText(const QString &text);
    void ushortLengthText(const QString &text);
    // Overwrites a little-endian field written earlier.
    void patchU16(qsizetype offset, std::uint16_t value);
    void patchU32(qsizetype offset, std::uint32_t value);

private:
    QByteArray m_own;
    QByteArray *m_bytes = &m_own;
};

namespace Detail {
// Decodes one code point of UTF-8 at text[i], advancing i; malformed input gives U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t &i);
}

// UTF-16 code units that UTF-8 text takes, without building a QString (for secrets).
std::size_t utf16LengthOfUtf8(std::string_view utf8);
// Writes UTF-8 text as UTF-16LE into out, which holds 2 * utf16LengthOfUtf8(utf8) bytes;
// each code unit goes through transform(byte) first (identity for plain text).
template<typename Transform>
void writeUtf8AsUtf16(std::string_view utf8, char *out, Transform transform)
{
    auto put = [&](char16_t unit) {
        *out++ = char(transform(std::uint8_t(unit & 0xFF)));
        *out++ = char(transform(std::uint8_t(unit >> 8)));
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = Detail::nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            put(char16_t(0xD800 + (v >> 10)));
            put(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }
}

}
