#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// LOGINACK: interface, TDS version (big-endian here), program name and version.
class LoginAckTokenDecoder
{
public:
    static LoginAckToken decode(ByteCursor &body);
};

}
