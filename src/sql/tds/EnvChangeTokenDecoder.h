#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// ENVCHANGE: a change type, then new and old values whose form the type decides (texts,
// byte strings, or the routing target). Types the client does not use keep no values.
class EnvChangeTokenDecoder
{
public:
    static EnvChangeToken decode(ByteCursor &body);
};

}
