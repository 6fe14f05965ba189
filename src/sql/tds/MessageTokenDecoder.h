#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// INFO and ERROR: number, state, class, message, server, procedure and line.
class MessageTokenDecoder
{
public:
    static MessageToken decode(TokenType kind, ByteCursor &body);
};

}
