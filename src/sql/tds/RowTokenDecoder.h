#pragma once

#include "sql/tds/Tokens.h"
#include "sql/tds/ValueDecoder.h"

#include <vector>

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// ROW and NBCROW: one value per column of the current metadata; NBCROW first carries a bitmap
// of null columns, which then have no bytes at all. Values are read one after another, each as
// its bytes arrive; a skipped row is read past without decoding or storing anything.
class RowTokenDecoder
{
public:
    explicit RowTokenDecoder(qsizetype maxValueBytes = ValueDecoder::DefaultMaxValueBytes) : m_value(maxValueBytes) {}

    // See ValueDecoder::setBinaryBytesKept.
    void setBinaryBytesKept(qsizetype bytes) { m_value.setBinaryBytesKept(bytes); }
    void start(const std::shared_ptr<const Columns> &columns, bool nullBitmap, bool keep);
    bool step(ByteCursor &cursor, TextDecoders &decoders);
    RowToken take();
    bool keeps() const { return m_keep; }
    // The completed kept row's values go to row; row's old values are recycled.
    void swapInto(QList<SqlValue> &row)
    {
        row.swap(m_values);
        m_spare = std::move(m_values);
        m_values = QList<SqlValue>();
    }
    // The values of a row the caller is done with: the next kept row is read over them, into
    // their storage and that of their texts, which saves allocations and releases per row.
    void recycle(QList<SqlValue> &&values) { m_spare = std::move(values); }

private:
    bool isNullInBitmap(qsizetype column) const;

    std::shared_ptr<const Columns> m_columns;
    bool m_nullBitmap = false;
    bool m_keep = true;
    bool m_bitmapRead = false;
    bool m_valueStarted = false;
    qsizetype m_index = 0;
    std::vector<std::uint8_t> m_bitmap;
    QList<SqlValue> m_values;
    QList<SqlValue> m_spare;
    ValueDecoder m_value;
};

}
