#pragma once

#include "sql/tds/Tokens.h"
#include "sql/tds/ValueDecoder.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// ROW and NBCROW: one value per column of the current metadata; NBCROW first carries a bitmap
// of null columns, which then have no bytes at all. Values are read one after another, each as
// its bytes arrive; a skipped row is read past without decoding or storing anything.
class RowTokenDecoder
{
public:
    explicit RowTokenDecoder(qsizetype maxValueBytes = ValueDecoder::DefaultMaxValueBytes) : m_value(maxValueBytes) {}

    void start(std::shared_ptr<const Columns> columns, bool nullBitmap, bool keep);
    bool step(ByteCursor &cursor, TextDecoders &decoders);
    RowToken take();

private:
    bool isNullInBitmap(qsizetype column) const;

    std::shared_ptr<const Columns> m_columns;
    bool m_nullBitmap = false;
    bool m_keep = true;
    bool m_bitmapRead = false;
    bool m_valueStarted = false;
    qsizetype m_index = 0;
    QByteArray m_bitmap;
    QList<SqlValue> m_values;
    ValueDecoder m_value;
};

}
