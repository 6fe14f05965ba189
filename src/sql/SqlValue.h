#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <variant>

namespace Tarnwell::Sql {

// 128-bit unsigned arithmetic for decimals of up to 38 digits.
__extension__ typedef unsigned __int128 UInt128;

// The database NULL.
struct SqlNull {
    friend bool operator==(SqlNull, SqlNull) { return true; }
};

// An exact numeric (decimal, numeric, money, smallmoney): sign, an unsigned magnitude
// of up to 38 decimal digits and the number of digits after the point.
struct SqlDecimal {
    bool negative = false;
    UInt128 magnitude = 0;
    std::uint8_t scale = 0;
    friend bool operator==(const SqlDecimal &, const SqlDecimal &) = default;
};

// A date and time without offset (date, datetime, smalldatetime, datetime2).
// Time of day in 100-nanosecond ticks since midnight.
struct SqlDateTime {
    QDate date;
    std::int64_t ticks = 0;
    friend bool operator==(const SqlDateTime &, const SqlDateTime &) = default;
};

// A datetimeoffset: the clock time at the offset, and the offset in minutes east of UTC.
struct SqlDateTimeOffset {
    QDate date;
    std::int64_t ticks = 0;
    int offsetMinutes = 0;
    friend bool operator==(const SqlDateTimeOffset &, const SqlDateTimeOffset &) = default;
};

// A time (SQL time), as a span of 100-nanosecond ticks.
struct SqlTime {
    std::int64_t ticks = 0;
    friend bool operator==(const SqlTime &, const SqlTime &) = default;
};

// Bytes of a type the client does not decode (CLR user-defined types and the like).
// droppedBytes: what a reader that keeps only the leading bytes read past (see SqlBytes).
struct SqlRawBytes {
    QByteArray bytes;
    std::uint64_t droppedBytes = 0;
    friend bool operator==(const SqlRawBytes &, const SqlRawBytes &) = default;
};

// A binary value. A reader asked to keep only its leading bytes holds those in bytes and
// counts the rest, read past and never stored, in droppedBytes.
struct SqlBytes {
    QByteArray bytes;
    std::uint64_t droppedBytes = 0;
    friend bool operator==(const SqlBytes &, const SqlBytes &) = default;
};

// One cell value as the SQL client hands it over. Integers of every width arrive as
// 64-bit; real as float, float as double.
using SqlValue = std::variant<SqlNull, QString, SqlBytes, bool, std::int64_t, SqlDecimal, double, float,
                              SqlDateTime, SqlDateTimeOffset, SqlTime, QUuid, SqlRawBytes>;

}
