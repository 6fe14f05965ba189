#pragma once

#include "sql/tds/AllHeaders.h"

namespace Tarnwell::Sql::Tds {

enum class IsolationLevel : std::uint8_t {
    Unspecified = 0x00,
    ReadUncommitted = 0x01,
    ReadCommitted = 0x02,
    RepeatableRead = 0x03,
    Serializable = 0x04,
    Snapshot = 0x05,
};

// Transaction manager requests (begin, commit, roll back a local transaction), each
// ALL_HEADERS, a request type and its data; the transaction name is always empty.
class TransactionManagerRequest
{
public:
    enum RequestType : std::uint16_t {
        Begin = 5,
        Commit = 7,
        Rollback = 8,
    };

    static QByteArray begin(TransactionDescriptor current, IsolationLevel isolation);
    static QByteArray commit(TransactionDescriptor descriptor);
    static QByteArray rollback(TransactionDescriptor descriptor);
};

}
