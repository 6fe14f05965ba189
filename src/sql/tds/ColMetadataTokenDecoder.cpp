#include "sql/tds/ColMetadataTokenDecoder.h"

#include "sql/tds/ByteCursor.h"

#include <algorithm>

namespace Tarnwell::Sql::Tds {

void ColMetadataTokenDecoder::start()
{
    m_stage = Stage::Count;
    m_count = 0;
    m_tableParts = 0;
    m_column = ColumnInfo();
    m_columns.clear();
}

bool ColMetadataTokenDecoder::step(ByteCursor &cursor)
{
    for (;;) {
        const std::size_t start = cursor.position();
        auto needMore = [&] {
            cursor.rewind(start);
            return false;
        };
        switch (m_stage) {
        case Stage::Done:
            return true;
        case Stage::Count:
            m_count = cursor.u16();
            if (cursor.isShort())
                return needMore();
            if (m_count == NoMetadata)
                m_count = 0;
            // The count is the server's word: set aside room only for what a real reply holds.
            m_columns.reserve(std::min<qsizetype>(m_count, MaxReservedColumns));
            m_stage = m_count == 0 ? Stage::Done : Stage::Column;
            break;
        case Stage::Column: {
            ColumnInfo column;
            column.userType = cursor.u32();
            column.flags = cursor.u16();
            column.type = TypeInfo::read(cursor);
            if (cursor.isShort())
                return needMore();
            m_column = std::move(column);
            m_stage = m_column.type.hasTableName() ? Stage::TablePartCount : Stage::Name;
            break;
        }
        case Stage::TablePartCount:
            m_tableParts = cursor.u8();
            if (cursor.isShort())
                return needMore();
            m_stage = m_tableParts == 0 ? Stage::Name : Stage::TablePart;
            break;
        case Stage::TablePart: {
            QString part = cursor.ushortLengthText();
            if (cursor.isShort())
                return needMore();
            m_column.tableName.append(std::move(part));
            if (--m_tableParts == 0)
                m_stage = Stage::Name;
            break;
        }
        case Stage::Name: {
            QString name = cursor.byteLengthText();
            if (cursor.isShort())
                return needMore();
            m_column.name = std::move(name);
            m_columns.append(std::move(m_column));
            m_column = ColumnInfo();
            m_stage = qsizetype(m_columns.size()) == m_count ? Stage::Done : Stage::Column;
            break;
        }
        }
    }
}

ColMetadataToken ColMetadataTokenDecoder::take()
{
    ColMetadataToken token;
    token.columns = std::make_shared<const Columns>(std::move(m_columns));
    m_columns = Columns();
    return token;
}

}
