#include "sql/tds/TransactionManagerRequest.h"

#include "sql/tds/ByteWriter.h"

namespace Tarnwell::Sql::Tds {

namespace {

QByteArray request(TransactionDescriptor descriptor, std::uint16_t type)
{
    QByteArray out;
    AllHeaders::write(out, descriptor);
    ByteWriter(out).u16(type);
    return out;
}

}

QByteArray TransactionManagerRequest::begin(TransactionDescriptor current, IsolationLevel isolation)
{
    QByteArray out = request(current, Begin);
    ByteWriter w(out);
    w.u8(std::uint8_t(isolation));
    w.u8(0); // no name
    return out;
}

QByteArray TransactionManagerRequest::commit(TransactionDescriptor descriptor)
{
    QByteArray out = request(descriptor, Commit);
    ByteWriter w(out);
    w.u8(0); // no name
    w.u8(0); // no new transaction afterwards
    return out;
}

QByteArray TransactionManagerRequest::rollback(TransactionDescriptor descriptor)
{
    QByteArray out = request(descriptor, Rollback);
    ByteWriter w(out);
    w.u8(0);
    w.u8(0);
    return out;
}

}
