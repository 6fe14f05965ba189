#pragma once

#include <QByteArray>

#include <cstdint>

namespace Tarnwell::Sql::Tds {

// The server's handle of the open transaction; 0 when none is open.
using TransactionDescriptor = std::uint64_t;

// The ALL_HEADERS block in front of SQLBatch and transaction manager requests. It carries
// only the transaction descriptor header (type 2) with one outstanding request.
class AllHeaders
{
public:
    static constexpr std::uint16_t TransactionDescriptorType = 0x0002;
    static constexpr std::uint32_t Size = 22;

    static void write(QByteArray &out, TransactionDescriptor descriptor);
};

}
