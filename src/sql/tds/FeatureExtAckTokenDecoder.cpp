#include "sql/tds/FeatureExtAckTokenDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

void FeatureExtAckTokenDecoder::start()
{
    m_done = false;
    m_token = FeatureExtAckToken();
}

bool FeatureExtAckTokenDecoder::step(ByteCursor &cursor)
{
    while (!m_done) {
        const std::size_t start = cursor.position();
        const std::uint8_t id = cursor.u8();
        if (cursor.isShort()) {
            cursor.rewind(start);
            return false;
        }
        if (id == Terminator) {
            m_done = true;
            break;
        }
        const std::uint32_t length = cursor.u32();
        if (!cursor.isShort() && length > MaxFeatureBytes)
            throwMalformed(QStringLiteral("a feature acknowledgement of %1 bytes").arg(length));
        const QByteArrayView data = cursor.bytes(length);
        if (cursor.isShort()) {
            cursor.rewind(start);
            return false;
        }
        m_token.features.append({id, data.toByteArray()});
    }
    return true;
}

FeatureExtAckToken FeatureExtAckTokenDecoder::take()
{
    return std::move(m_token);
}

}
