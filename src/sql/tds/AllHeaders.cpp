#include "sql/tds/AllHeaders.h"

#include "sql/tds/ByteWriter.h"

namespace Tarnwell::Sql::Tds {

void AllHeaders::write(QByteArray &out, TransactionDescriptor descriptor)
{
    ByteWriter w(out);
    w.u32(Size);
    w.u32(Size - 4); // this header's own length
    w.u16(TransactionDescriptorType);
    w.u64(descriptor);
    w.u32(1); // outstanding requests
}

}
