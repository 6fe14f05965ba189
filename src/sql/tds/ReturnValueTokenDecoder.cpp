#include "sql/tds/ReturnValueTokenDecoder.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

void ReturnValueTokenDecoder::start()
{
    m_headerRead = false;
    m_token = ReturnValueToken();
}

bool ReturnValueTokenDecoder::step(ByteCursor &cursor, TextDecoders &decoders)
{
    if (!m_headerRead) {
        const std::size_t start = cursor.position();
        ReturnValueToken token;
        token.ordinal = cursor.u16();
        token.name = cursor.byteLengthText();
        token.status = cursor.u8();
        token.userType = cursor.u32();
        token.flags = cursor.u16();
        token.type = TypeInfo::read(cursor);
        if (cursor.isShort()) {
            cursor.rewind(start);
            return false;
        }
        m_token = std::move(token);
        m_headerRead = true;
        m_value.start(m_token.type, true);
    }
    if (!m_value.step(cursor))
        return false;
    m_token.value = m_value.take(decoders);
    return true;
}

ReturnValueToken ReturnValueTokenDecoder::take()
{
    return std::move(m_token);
}

}
