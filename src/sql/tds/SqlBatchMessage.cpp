#include "sql/tds/SqlBatchMessage.h"

#include "sql/tds/ByteWriter.h"

namespace Tarnwell::Sql::Tds {

QByteArray SqlBatchMessage::encode(const QString &text, TransactionDescriptor descriptor)
{
    QByteArray out;
    out.reserve(AllHeaders::Size + 2 * text.size());
    AllHeaders::write(out, descriptor);
    ByteWriter(out).utf16(text);
    return out;
}

}
