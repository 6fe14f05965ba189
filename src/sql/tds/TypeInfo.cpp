#include "sql/tds/TypeInfo.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

namespace {

constexpr std::uint32_t MaxNonPlpBytes = 8000;

[[noreturn]] void badLength(const TypeInfo &info)
{
    throwMalformed(QStringLiteral("a %1 column has an impossible length of %2").arg(info.name()).arg(info.maxLength));
}

std::uint32_t fixedSize(SqlType type)
{
    switch (type) {
    case SqlType::Null:
        return 0;
    case SqlType::TinyInt:
    case SqlType::Bit:
        return 1;
    case SqlType::SmallInt:
        return 2;
    case SqlType::Int:
    case SqlType::SmallDateTime:
    case SqlType::Real:
    case SqlType::SmallMoney:
        return 4;
    case SqlType::Money:
    case SqlType::DateTime:
    case SqlType::Float:
    case SqlType::BigInt:
        return 8;
    default:
        return 0;
    }
}

void checkScale(const TypeInfo &info)
{
    if (info.scale > 7)
        throwMalformed(QStringLiteral("a %1 column has a scale of %2").arg(info.name()).arg(info.scale));
}

void checkByteLength(const TypeInfo &info)
{
    auto allowed = [&](std::initializer_list<std::uint32_t> sizes) {
        for (auto size : sizes)
            if (info.maxLength == size)
                return;
        badLength(info);
    };
    switch (info.type) {
    case SqlType::IntN:
        allowed({1, 2, 4, 8});
        break;
    case SqlType::FloatN:
    case SqlType::MoneyN:
    case SqlType::DateTimeN:
        allowed({4, 8});
        break;
    case SqlType::BitN:
        allowed({1});
        break;
    case SqlType::Guid:
        allowed({16});
        break;
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::DecimalN:
    case SqlType::NumericN:
        allowed({5, 9, 13, 17});
        break;
    default:
        break;
    }
}

void readDecimalProperties(ByteCursor &cursor, TypeInfo &info)
{
    info.precision = cursor.u8();
    info.scale = cursor.u8();
    if (cursor.isShort())
        return;
    if (info.precision < 1 || info.precision > 38 || info.scale > info.precision)
        throwMalformed(QStringLiteral("a decimal column has precision %1 and scale %2").arg(info.precision).arg(info.scale));
}

bool isUnicodeOrCharType(SqlType type)
{
    switch (type) {
    case SqlType::BigChar:
    case SqlType::BigVarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Text:
    case SqlType::NText:
        return true;
    default:
        return false;
    }
}

}

bool TypeInfo::hasTableName() const noexcept
{
    return type == SqlType::Text || type == SqlType::NText || type == SqlType::Image;
}

QString TypeInfo::name() const
{
    switch (type) {
    case SqlType::Null:
        return QStringLiteral("null");
    case SqlType::TinyInt:
        return QStringLiteral("tinyint");
    case SqlType::Bit:
    case SqlType::BitN:
        return QStringLiteral("bit");
    case SqlType::SmallInt:
        return QStringLiteral("smallint");
    case SqlType::Int:
        return QStringLiteral("int");
    case SqlType::BigInt:
        return QStringLiteral("bigint");
    case SqlType::IntN:
        switch (maxLength) {
        case 1:
            return QStringLiteral("tinyint");
        case 2:
            return QStringLiteral("smallint");
        case 8:
            return QStringLiteral("bigint");
        default:
            return QStringLiteral("int");
        }
    case SqlType::SmallDateTime:
        return QStringLiteral("smalldatetime");
    case SqlType::DateTime:
        return QStringLiteral("datetime");
    case SqlType::DateTimeN:
        return maxLength == 4 ? QStringLiteral("smalldatetime") : QStringLiteral("datetime");
    case SqlType::Real:
        return QStringLiteral("real");
    case SqlType::Float:
        return QStringLiteral("float");
    case SqlType::FloatN:
        return maxLength == 4 ? QStringLiteral("real") : QStringLiteral("float");
    case SqlType::SmallMoney:
        return QStringLiteral("smallmoney");
    case SqlType::Money:
        return QStringLiteral("money");
    case SqlType::MoneyN:
        return maxLength == 4 ? QStringLiteral("smallmoney") : QStringLiteral("money");
    case SqlType::Guid:
        return QStringLiteral("uniqueidentifier");
    case SqlType::Decimal:
    case SqlType::DecimalN:
        return QStringLiteral("decimal");
    case SqlType::Numeric:
    case SqlType::NumericN:
        return QStringLiteral("numeric");
    case SqlType::Date:
        return QStringLiteral("date");
    case SqlType::Time:
        return QStringLiteral("time");
    case SqlType::DateTime2:
        return QStringLiteral("datetime2");
    case SqlType::DateTimeOffset:
        return QStringLiteral("datetimeoffset");
    case SqlType::Char:
    case SqlType::BigChar:
        return QStringLiteral("char");
    case SqlType::VarChar:
    case SqlType::BigVarChar:
        return QStringLiteral("varchar");
    case SqlType::Binary:
    case SqlType::BigBinary:
        return QStringLiteral("binary");
    case SqlType::VarBinary:
    case SqlType::BigVarBinary:
        return QStringLiteral("varbinary");
    case SqlType::NChar:
        return QStringLiteral("nchar");
    case SqlType::NVarChar:
        return QStringLiteral("nvarchar");
    case SqlType::Xml:
        return QStringLiteral("xml");
    case SqlType::Udt:
        return udtTypeName.isEmpty() ? QStringLiteral("udt") : udtTypeName;
    case SqlType::Text:
        return QStringLiteral("text");
    case SqlType::NText:
        return QStringLiteral("ntext");
    case SqlType::Image:
        return QStringLiteral("image");
    case SqlType::Variant:
        return QStringLiteral("sql_variant");
    }
    return QStringLiteral("unknown");
}

TypeInfo TypeInfo::read(ByteCursor &cursor)
{
    TypeInfo info;
    const std::uint8_t typeByte = cursor.u8();
    if (cursor.isShort())
        return info;
    info.type = SqlType(typeByte);
    if (isFixedLength(info.type)) {
        info.maxLength = fixedSize(info.type);
        return info;
    }
    switch (info.type) {
    case SqlType::Guid:
    case SqlType::IntN:
    case SqlType::BitN:
    case SqlType::FloatN:
    case SqlType::MoneyN:
    case SqlType::DateTimeN:
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Binary:
    case SqlType::VarBinary:
        info.maxLength = cursor.u8();
        if (cursor.isShort())
            return info;
        checkByteLength(info);
        break;
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::DecimalN:
    case SqlType::NumericN:
        info.maxLength = cursor.u8();
        readDecimalProperties(cursor, info);
        if (cursor.isShort())
            return info;
        checkByteLength(info);
        break;
    case SqlType::Date:
        info.maxLength = 3;
        break;
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
        info.scale = cursor.u8();
        if (cursor.isShort())
            return info;
        checkScale(info);
        info.maxLength = (info.scale <= 2 ? 3u : info.scale <= 4 ? 4u : 5u)
            + (info.type == SqlType::DateTime2 ? 3u : info.type == SqlType::DateTimeOffset ? 5u : 0u);
        break;
    case SqlType::BigVarBinary:
    case SqlType::BigVarChar:
    case SqlType::NVarChar:
    case SqlType::BigBinary:
    case SqlType::BigChar:
    case SqlType::NChar:
        info.maxLength = cursor.u16();
        if (cursor.isShort())
            return info;
        if (info.maxLength > MaxNonPlpBytes && info.valueLength() != ValueLength::Plp)
            badLength(info);
        break;
    case SqlType::Text:
    case SqlType::NText:
    case SqlType::Image:
    case SqlType::Variant:
        info.maxLength = cursor.u32();
        break;
    case SqlType::Xml:
        if (cursor.u8() != 0) {
            info.schemaDatabase = cursor.byteLengthText();
            info.schemaOwner = cursor.byteLengthText();
            info.schemaCollection = cursor.ushortLengthText();
        }
        info.maxLength = MaxMarker;
        break;
    case SqlType::Udt:
        info.maxLength = cursor.u16();
        info.schemaDatabase = cursor.byteLengthText();
        info.schemaOwner = cursor.byteLengthText();
        info.udtTypeName = cursor.byteLengthText();
        info.udtAssemblyName = cursor.ushortLengthText();
        break;
    default:
        throwMalformed(QStringLiteral("unknown data type 0x%1").arg(typeByte, 2, 16, QLatin1Char('0')));
    }
    if (isUnicodeOrCharType(info.type)) {
        info.hasCollation = true;
        info.collation = Collation::read(cursor);
    }
    return info;
}

TypeInfo TypeInfo::readVariantBase(ByteCursor &cursor, std::uint8_t typeByte, std::uint8_t propertyBytes)
{
    TypeInfo info;
    info.type = SqlType(typeByte);
    auto expect = [&](std::uint8_t count) {
        if (propertyBytes != count)
            throwMalformed(QStringLiteral("a sql_variant of type %1 has %2 property bytes").arg(info.name()).arg(propertyBytes));
    };
    switch (info.type) {
    case SqlType::TinyInt:
    case SqlType::Bit:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallDateTime:
    case SqlType::DateTime:
    case SqlType::Real:
    case SqlType::Float:
    case SqlType::SmallMoney:
    case SqlType::Money:
    case SqlType::Guid:
    case SqlType::Date:
        expect(0);
        info.maxLength = info.type == SqlType::Guid ? 16 : info.type == SqlType::Date ? 3 : fixedSize(info.type);
        return info;
    case SqlType::DecimalN:
    case SqlType::NumericN:
        expect(2);
        info.maxLength = 17;
        readDecimalProperties(cursor, info);
        return info;
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
        expect(1);
        info.scale = cursor.u8();
        checkScale(info);
        return info;
    case SqlType::BigVarBinary:
    case SqlType::BigBinary:
        expect(2);
        info.maxLength = cursor.u16();
        return info;
    case SqlType::BigVarChar:
    case SqlType::BigChar:
    case SqlType::NVarChar:
    case SqlType::NChar:
        expect(7);
        info.hasCollation = true;
        info.collation = Collation::read(cursor);
        info.maxLength = cursor.u16();
        return info;
    default:
        throwMalformed(QStringLiteral("a sql_variant holds the type 0x%1, which it cannot hold").arg(typeByte, 2, 16, QLatin1Char('0')));
    }
}

}
