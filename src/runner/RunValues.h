#pragma once

#include "sql/SqlValue.h"

#include <QString>

#include <optional>

namespace Tarnwell::Fanwick {

// Turns one database value into the text of a result cell.
class RunValues
{
public:
    RunValues() = delete;

    // Binary values longer than this show only their first bytes and their length.
    static constexpr qsizetype ShownBytes = 64;

    // The cell text; absent for a database null. Never fails:
    //  - text as it is; bit as "1" or "0"; integers and GUIDs (lower case, hyphens) as is;
    //  - bytes as "0x" and upper-case hex, cut after ShownBytes with "... (N bytes)";
    //  - decimals exactly, with their scale ("12.3400"), up to 38 digits;
    //  - float and real as the shortest text that reads back to the same value;
    //  - dates as "yyyy-MM-dd" at midnight, else "yyyy-MM-dd HH:mm:ss" with the
    //    significant fraction digits; datetimeoffset with " +hh:mm" at its own offset;
    //  - time as "[-][d.]hh:mm:ss" with seven fraction digits when the fraction is not 0.
    static std::optional<QString> Text(const Sql::SqlValue &value);
};

}
