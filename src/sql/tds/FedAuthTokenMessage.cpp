#include "sql/tds/FedAuthTokenMessage.h"

#include "sql/tds/ByteWriter.h"

namespace Tarnwell::Sql::Tds {

QByteArray FedAuthTokenMessage::encode(const Core::SecretText &token)
{
    const std::string_view utf8 = token.reveal();
    const auto tokenBytes = std::uint32_t(2 * utf16LengthOfUtf8(utf8));
    QByteArray out;
    out.reserve(qsizetype(8 + tokenBytes));
    ByteWriter w(out);
    w.u32(4 + tokenBytes);
    w.u32(tokenBytes);
    const qsizetype start = out.size();
    out.resize(start + qsizetype(tokenBytes));
    writeUtf8AsUtf16(utf8, out.data() + start, [](std::uint8_t b) { return b; });
    return out;
}

}
