#pragma once

#include "sql/tds/Collation.h"

#include <QString>

#include <cstdint>

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// The type bytes of TYPE_INFO.
enum class SqlType : std::uint8_t {
    Null = 0x1F,
    TinyInt = 0x30,
    Bit = 0x32,
    SmallInt = 0x34,
    Int = 0x38,
    SmallDateTime = 0x3A,
    Real = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Float = 0x3E,
    SmallMoney = 0x7A,
    BigInt = 0x7F,
    Guid = 0x24,
    IntN = 0x26,
    Decimal = 0x37,
    Numeric = 0x3F,
    BitN = 0x68,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FloatN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    Date = 0x28,
    Time = 0x29,
    DateTime2 = 0x2A,
    DateTimeOffset = 0x2B,
    Char = 0x2F,
    VarChar = 0x27,
    Binary = 0x2D,
    VarBinary = 0x25,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
    Xml = 0xF1,
    Udt = 0xF0,
    Text = 0x23,
    Image = 0x22,
    NText = 0x63,
    Variant = 0x62,
};

// How a value of a type announces its length on the wire.
enum class ValueLength {
    Fixed,      // no prefix; the type fixes the size
    Byte,       // one byte, 0 is null
    UShort,     // two bytes, 0xFFFF is null
    Plp,        // partially length-prefixed chunks
    TextPointer,// text, ntext and image: a text pointer, a timestamp, then four bytes of length
    Variant,    // four bytes, 0 is null
};

// One column's or parameter's TYPE_INFO.
struct TypeInfo
{
    // The PLP marker in the two-byte maximum length of (n)varchar(max) and varbinary(max).
    static constexpr std::uint16_t MaxMarker = 0xFFFF;

    SqlType type = SqlType::Null;
    // The declared maximum size in bytes (the fixed size for fixed types).
    std::uint32_t maxLength = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    bool hasCollation = false;
    Collation collation;
    // xml with a schema collection, and user-defined types: names that describe the type.
    QString schemaDatabase;
    QString schemaOwner;
    QString schemaCollection;
    QString udtTypeName;
    QString udtAssemblyName;

    // Types whose values have no length prefix.
    static constexpr bool isFixedLength(SqlType type) noexcept
    {
        switch (type) {
        case SqlType::Null:
        case SqlType::TinyInt:
        case SqlType::Bit:
        case SqlType::SmallInt:
        case SqlType::Int:
        case SqlType::SmallDateTime:
        case SqlType::Real:
        case SqlType::Money:
        case SqlType::DateTime:
        case SqlType::Float:
        case SqlType::SmallMoney:
        case SqlType::BigInt:
            return true;
        default:
            return false;
        }
    }

    // Inline: asked for every value of every row.
    ValueLength valueLength() const noexcept
    {
        if (isFixedLength(type))
            return ValueLength::Fixed;
        switch (type) {
        case SqlType::BigVarBinary:
        case SqlType::BigVarChar:
        case SqlType::NVarChar:
            return maxLength == MaxMarker ? ValueLength::Plp : ValueLength::UShort;
        case SqlType::BigBinary:
        case SqlType::BigChar:
        case SqlType::NChar:
            return ValueLength::UShort;
        case SqlType::Xml:
        case SqlType::Udt:
            return ValueLength::Plp;
        case SqlType::Text:
        case SqlType::NText:
        case SqlType::Image:
            return ValueLength::TextPointer;
        case SqlType::Variant:
            return ValueLength::Variant;
        default:
            return ValueLength::Byte;
        }
    }
    // text, ntext and image carry their table name in column metadata.
    bool hasTableName() const noexcept;
    // The SQL Server type name, such as "int" or "nvarchar".
    QString name() const;

    // Reads one TYPE_INFO. A cursor that runs short means "need more"; an unknown type or
    // impossible size throws ProtocolException.
    static TypeInfo read(ByteCursor &cursor);
    // Checks a sql_variant's inner type and fills its properties; throws ProtocolException.
    static TypeInfo readVariantBase(ByteCursor &cursor, std::uint8_t typeByte, std::uint8_t propertyBytes);
};

}
