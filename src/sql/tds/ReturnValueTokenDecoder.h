#pragma once

#include "sql/tds/Tokens.h"
#include "sql/tds/ValueDecoder.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// RETURNVALUE: parameter ordinal, name, status, user type, flags and TYPE_INFO in one small
// step, then the value as its bytes arrive.
class ReturnValueTokenDecoder
{
public:
    explicit ReturnValueTokenDecoder(qsizetype maxValueBytes = ValueDecoder::DefaultMaxValueBytes) : m_value(maxValueBytes) {}

    void start();
    bool step(ByteCursor &cursor, TextDecoders &decoders);
    ReturnValueToken take();

private:
    bool m_headerRead = false;
    ReturnValueToken m_token;
    ValueDecoder m_value;
};

}
