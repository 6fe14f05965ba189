#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// COLMETADATA: a column count (0xFFFF: no metadata), then per column its user type, flags,
// TYPE_INFO, table name (text, ntext and image only) and name. Read column by column, and
// the table name part by part, so a long token spread over packets is never read twice.
class ColMetadataTokenDecoder
{
public:
    static constexpr std::uint16_t NoMetadata = 0xFFFF;
    static constexpr qsizetype MaxReservedColumns = 256;

    void start();
    // True once the token is complete; throws ProtocolException for a bad type.
    bool step(ByteCursor &cursor);
    ColMetadataToken take();

private:
    enum class Stage { Count, Column, TablePartCount, TablePart, Name, Done };

    Stage m_stage = Stage::Done;
    std::uint16_t m_count = 0;
    std::uint8_t m_tableParts = 0;
    ColumnInfo m_column;
    Columns m_columns;
};

}
