#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <map>
#include <memory>

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// A SQL Server collation as TDS carries it: a four-byte LCID-and-flags word and a sort id.
// For char, varchar and text data it tells the code page of the bytes.
struct Collation
{
    static constexpr std::size_t Size = 5;
    static constexpr std::uint32_t Utf8Flag = 1u << 26;

    std::uint32_t info = 0;
    std::uint8_t sortId = 0;

    std::uint32_t lcid() const noexcept { return info & 0xFFFFF; }
    bool isUtf8() const noexcept { return info & Utf8Flag; }
    // The Windows code page of non-Unicode data: from the sort id of a SQL collation, else
    // from the LCID of a Windows collation; 65001 for UTF-8 collations.
    int codePage() const noexcept;

    static Collation read(ByteCursor &cursor);
    friend bool operator==(const Collation &, const Collation &) = default;
};

// The code page of a SQL collation's sort id; 0 when the id is not one of them.
int codePageOfSortId(std::uint8_t sortId) noexcept;
// The ANSI code page of a Windows locale id; 1252 for locales that have none.
int codePageOfLcid(std::uint32_t lcid) noexcept;

// Text decoders by code page, made once and reused; not thread-safe (one per token reader).
class TextDecoders
{
public:
    QString decode(int codePage, QByteArrayView bytes);
    // The decoder name for a code page, as QStringDecoder knows it.
    static QByteArray encodingName(int codePage);

private:
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

}
