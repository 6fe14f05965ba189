#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// ORDER: the column numbers of an ORDER BY, two bytes each.
class OrderTokenDecoder
{
public:
    static OrderToken decode(ByteCursor &body);
};

}
