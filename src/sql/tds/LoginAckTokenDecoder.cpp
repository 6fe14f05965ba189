#include "sql/tds/LoginAckTokenDecoder.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

LoginAckToken LoginAckTokenDecoder::decode(ByteCursor &body)
{
    LoginAckToken token;
    token.interface = body.u8();
    token.tdsVersion = body.u32BigEndian();
    token.programName = body.byteLengthText();
    token.major = body.u8();
    token.minor = body.u8();
    token.build = body.u16BigEndian();
    return token;
}

}
