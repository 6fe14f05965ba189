#include "sql/tds/FedAuthInfoTokenDecoder.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

FedAuthInfoToken FedAuthInfoTokenDecoder::decode(ByteCursor &body)
{
    const std::size_t size = body.remaining();
    const std::size_t base = body.position();
    const std::uint32_t count = body.u32();
    if (body.isShort() || 4 + std::uint64_t(count) * 9 > size)
        throwMalformed(QStringLiteral("FEDAUTHINFO announces %1 options").arg(count));
    FedAuthInfoToken token;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t id = body.u8();
        const std::uint32_t length = body.u32();
        const std::uint32_t offset = body.u32();
        if (std::uint64_t(offset) + length > size || length % 2 != 0)
            throwMalformed(QStringLiteral("a FEDAUTHINFO option points outside the token"));
        const std::size_t next = body.position();
        body.rewind(base + offset);
        const QString text = body.utf16(length / 2);
        body.rewind(next);
        if (id == StsUrlId)
            token.stsUrl = text;
        else if (id == SpnId)
            token.spn = text;
    }
    body.skip(body.remaining());
    return token;
}

}
