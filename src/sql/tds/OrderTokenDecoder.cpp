#include "sql/tds/OrderTokenDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

OrderToken OrderTokenDecoder::decode(ByteCursor &body)
{
    if (body.remaining() % 2 != 0)
        throwMalformed(QStringLiteral("an ORDER token has an odd length"));
    OrderToken token;
    while (!body.atEnd())
        token.columns.append(body.u16());
    return token;
}

}
