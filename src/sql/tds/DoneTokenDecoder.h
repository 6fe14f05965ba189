#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// DONE, DONEPROC and DONEINPROC: status, current command and an eight-byte row count that
// means something only when the Count bit is set.
class DoneTokenDecoder
{
public:
    static constexpr std::size_t BodySize = 12;
    static DoneToken decode(TokenType kind, ByteCursor &body);
};

}
