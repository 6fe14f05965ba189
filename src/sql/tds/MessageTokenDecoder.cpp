#include "sql/tds/MessageTokenDecoder.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

MessageToken MessageTokenDecoder::decode(TokenType kind, ByteCursor &body)
{
    MessageToken token;
    token.kind = kind;
    SqlError &message = token.message;
    message.number = body.i32();
    message.state = body.u8();
    message.severity = body.u8();
    message.message = body.ushortLengthText();
    message.server = body.byteLengthText();
    message.procedure = body.byteLengthText();
    message.lineNumber = body.i32();
    return token;
}

}
