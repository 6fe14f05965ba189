#include "sql/tds/Collation.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

Collation Collation::read(ByteCursor &cursor)
{
    Collation collation;
    collation.info = cursor.u32();
    collation.sortId = cursor.u8();
    return collation;
}

int Collation::codePage() const noexcept
{
    if (isUtf8())
        return 65001;
    if (sortId != 0) {
        if (const int page = codePageOfSortId(sortId))
            return page;
    }
    return codePageOfLcid(lcid());
}

int codePageOfSortId(std::uint8_t id) noexcept
{
    // The SQL collations (SQL_...) and their code pages, by sort order id.
    if (id >= 30 && id <= 34)
        return 437;
    if (id >= 50 && id <= 54)
        return 1252;
    if ((id >= 40 && id <= 49) || (id >= 55 && id <= 61))
        return 850;
    if (id >= 71 && id <= 75)
        return 1252;
    if (id >= 80 && id <= 98)
        return 1250;
    if (id >= 104 && id <= 108)
        return 1251;
    if (id >= 112 && id <= 124)
        return 1253;
    if (id >= 128 && id <= 130)
        return 1254;
    if (id >= 136 && id <= 138)
        return 1255;
    if (id >= 144 && id <= 146)
        return 1256;
    if (id >= 152 && id <= 160)
        return 1257;
    if (id >= 183 && id <= 186)
        return 1252;
    if (id == 192 || id == 193 || id == 200)
        return 932;
    if (id == 194 || id == 195)
        return 949;
    if (id == 196 || id == 197)
        return 950;
    if (id == 198 || id == 199)
        return 936;
    if (id >= 210 && id <= 217)
        return 1252;
    return 0;
}

int codePageOfLcid(std::uint32_t lcid) noexcept
{
    const std::uint32_t locale = lcid & 0xFFFF;
    const std::uint32_t language = locale & 0x3FF;
    switch (locale) {
    case 0x0404: // Chinese (Taiwan)
    case 0x0C04: // Chinese (Hong Kong)
    case 0x1404: // Chinese (Macao)
        return 950;
    case 0x0804: // Chinese (PRC)
    case 0x1004: // Chinese (Singapore)
        return 936;
    case 0x0C1A: // Serbian (Cyrillic)
    case 0x1C1A: // Serbian (Cyrillic, Bosnia)
    case 0x201A: // Bosnian (Cyrillic)
    case 0x082C: // Azeri (Cyrillic)
    case 0x0843: // Uzbek (Cyrillic)
        return 1251;
    case 0x042C: // Azeri (Latin)
    case 0x0443: // Uzbek (Latin)
        return 1254;
    default:
        break;
    }
    switch (language) {
    case 0x11:
        return 932; // Japanese
    case 0x12:
        return 949; // Korean
    case 0x04:
        return 936; // Chinese, other regions
    case 0x1E:
        return 874; // Thai
    case 0x2A:
        return 1258; // Vietnamese
    case 0x05: // Czech
    case 0x0E: // Hungarian
    case 0x15: // Polish
    case 0x18: // Romanian
    case 0x1A: // Croatian, Serbian and Bosnian (Latin)
    case 0x1B: // Slovak
    case 0x1C: // Albanian
    case 0x24: // Slovenian
    case 0x42: // Turkmen
        return 1250;
    case 0x02: // Bulgarian
    case 0x19: // Russian
    case 0x22: // Ukrainian
    case 0x23: // Belarusian
    case 0x2F: // Macedonian
    case 0x3F: // Kazakh
    case 0x40: // Kyrgyz
    case 0x44: // Tatar
    case 0x50: // Mongolian
    case 0x6D: // Bashkir
    case 0x85: // Yakut
        return 1251;
    case 0x08:
        return 1253; // Greek
    case 0x1F:
        return 1254; // Turkish
    case 0x0D:
        return 1255; // Hebrew
    case 0x01: // Arabic
    case 0x20: // Urdu
    case 0x29: // Persian
    case 0x80: // Uyghur
    case 0x8C: // Dari
        return 1256;
    case 0x25: // Estonian
    case 0x26: // Latvian
    case 0x27: // Lithuanian
        return 1257;
    default:
        return 1252;
    }
}

QByteArray TextDecoders::encodingName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

QString TextDecoders::decode(int codePage, QByteArrayView bytes)
{
    // Every code page SQL Server uses for char data keeps ASCII as it is, and most text is
    // ASCII: that needs no decoder.
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    if (high < 0x80)
        return QString::fromLatin1(bytes);
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    auto &slot = m_decoders[codePage];
    if (!slot) {
        slot = std::make_unique<QStringDecoder>(encodingName(codePage).constData());
        if (!slot->isValid())
            slot = std::make_unique<QStringDecoder>("windows-1252");
    }
    if (!slot->isValid())
        return QString::fromLatin1(bytes);
    slot->resetState();
    return slot->decode(bytes);
}

}
