#include "sql/tds/RowTokenDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/ValueConverter.h"

namespace Tarnwell::Sql::Tds {

void RowTokenDecoder::start(const std::shared_ptr<const Columns> &columns, bool nullBitmap, bool keep)
{
    if (m_columns != columns) // the same for every row of a result set: no count to change
        m_columns = columns;
    m_nullBitmap = nullBitmap;
    m_keep = keep;
    m_bitmapRead = !nullBitmap;
    m_valueStarted = false;
    m_index = 0;
    if (!keep) {
        m_values = QList<SqlValue>();
        return;
    }
    const qsizetype count = m_columns->size();
    // Values are written over those of a recycled row, slot by slot; a row someone still
    // shares is left to them.
    if (m_spare.isDetached() && m_spare.capacity() >= count)
        m_values = std::move(m_spare);
    m_spare = QList<SqlValue>();
    if (!m_values.isDetached())
        m_values = QList<SqlValue>();
    m_values.resize(count);
}

bool RowTokenDecoder::isNullInBitmap(qsizetype column) const
{
    return m_nullBitmap && (m_bitmap[std::size_t(column / 8)] >> (column % 8)) & 1;
}

bool RowTokenDecoder::step(ByteCursor &cursor, TextDecoders &decoders)
{
    const qsizetype count = m_columns->size();
    if (!m_bitmapRead) {
        const auto bytes = std::size_t((count + 7) / 8);
        const std::size_t start = cursor.position();
        const QByteArrayView bitmap = cursor.bytes(bytes);
        if (cursor.isShort()) {
            cursor.rewind(start);
            return false;
        }
        m_bitmap.assign(bitmap.begin(), bitmap.end()); // keeps its storage from row to row
        m_bitmapRead = true;
    }
    const ColumnInfo *columns = m_columns->constData();
    SqlValue *values = m_keep ? m_values.data() : nullptr;
    // Values that are whole in the cursor are read straight from it; the first one that is
    // not (a long type, or one split across packets) goes on value by value below.
    while (m_index < count && !m_valueStarted) {
        if (isNullInBitmap(m_index)) {
            if (values)
                values[m_index] = SqlNull{};
            ++m_index;
            continue;
        }
        const TypeInfo &type = columns[m_index].type;
        QByteArrayView body;
        bool isNull = false;
        if (!m_value.readWhole(type, m_keep, cursor, body, isNull))
            break;
        if (values) {
            if (isNull)
                values[m_index] = SqlNull{};
            else
                m_value.convertInto(type, body, decoders, values[m_index]);
        }
        ++m_index;
    }
    while (m_index < count) {
        if (isNullInBitmap(m_index)) {
            if (values)
                values[m_index] = SqlNull{};
            ++m_index;
            continue;
        }
        if (!m_valueStarted) {
            m_value.start(columns[m_index].type, m_keep);
            m_valueStarted = true;
        }
        if (!m_value.step(cursor))
            return false;
        SqlValue value = m_value.take(decoders);
        if (values)
            values[m_index] = std::move(value);
        m_valueStarted = false;
        ++m_index;
    }
    return true;
}

RowToken RowTokenDecoder::take()
{
    RowToken row;
    row.skipped = !m_keep;
    row.values = std::move(m_values);
    m_values = QList<SqlValue>();
    return row;
}

}
