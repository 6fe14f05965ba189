#include "sql/tds/EnvChangeTokenDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

EnvChangeToken EnvChangeTokenDecoder::decode(ByteCursor &body)
{
    EnvChangeToken token;
    token.type = EnvChangeType(body.u8());
    switch (token.type) {
    case EnvChangeType::Database:
    case EnvChangeType::Language:
    case EnvChangeType::CharacterSet:
    case EnvChangeType::PacketSize:
    case EnvChangeType::SortLocale:
    case EnvChangeType::SortFlags:
    case EnvChangeType::MirrorPartner:
    case EnvChangeType::UserInstance:
        token.newValue = body.byteLengthText();
        token.oldValue = body.byteLengthText();
        break;
    case EnvChangeType::SqlCollation:
    case EnvChangeType::BeginTransaction:
    case EnvChangeType::CommitTransaction:
    case EnvChangeType::RollbackTransaction:
    case EnvChangeType::EnlistDtc:
    case EnvChangeType::DefectTransaction:
    case EnvChangeType::TransactionManagerAddress:
    case EnvChangeType::TransactionEnded:
    case EnvChangeType::ResetConnectionAck:
        token.newBytes = body.byteLengthBytes().toByteArray();
        token.oldBytes = body.byteLengthBytes().toByteArray();
        break;
    case EnvChangeType::Routing: {
        const std::uint16_t length = body.u16();
        const std::size_t start = body.position();
        RoutingTarget target;
        const std::uint8_t protocol = body.u8();
        target.port = body.u16();
        target.server = body.ushortLengthText();
        if (body.isShort() || body.position() - start != length)
            throwMalformed(QStringLiteral("the routing change does not fit its length"));
        if (protocol != 0)
            throwMalformed(QStringLiteral("the server routes to protocol %1, not TCP").arg(protocol));
        body.u16(); // the old value: always empty
        token.routing = target;
        break;
    }
    default:
        // Promotion to distributed transactions and changes added later: nothing to keep.
        body.skip(body.remaining());
        break;
    }
    return token;
}

}
