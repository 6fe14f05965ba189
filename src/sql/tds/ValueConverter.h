#pragma once

#include "sql/SqlValue.h"
#include "sql/tds/TypeInfo.h"

namespace Tarnwell::Sql::Tds {

// Turns the bytes of one non-null value into a SqlValue, by its TYPE_INFO. Sizes that do not
// fit the type, and dates or times out of range, throw ProtocolException.
class ValueConverter
{
public:
    static SqlValue convert(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders);
    // The same, written over value. Text goes into the storage of the text already there when
    // nothing else shares it and it is about the right size: a row read into the storage of
    // the row before costs no allocation per text cell.
    static void convertInto(const TypeInfo &type, QByteArrayView body, TextDecoders &decoders, SqlValue &value);

    // 10^38: decimals hold at most 38 digits.
    static UInt128 decimalLimit() noexcept;
    static constexpr std::int64_t TicksPerDay = 864000000000LL;
};

}
