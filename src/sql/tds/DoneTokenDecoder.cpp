#include "sql/tds/DoneTokenDecoder.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

DoneToken DoneTokenDecoder::decode(TokenType kind, ByteCursor &body)
{
    DoneToken done;
    done.kind = kind;
    done.status = body.u16();
    done.currentCommand = body.u16();
    const std::uint64_t count = body.u64();
    if (done.status & DoneToken::Count)
        done.rowCount = count;
    return done;
}

}
