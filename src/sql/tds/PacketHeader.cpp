#include "sql/tds/PacketHeader.h"

namespace Tarnwell::Sql::Tds {

void PacketHeader::writeTo(char *out) const noexcept
{
    out[0] = char(type);
    out[1] = char(status);
    out[2] = char(length >> 8);
    out[3] = char(length & 0xFF);
    out[4] = char(spid >> 8);
    out[5] = char(spid & 0xFF);
    out[6] = char(packetId);
    out[7] = char(window);
}

PacketHeader PacketHeader::readFrom(const char *in) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    PacketHeader header;
    header.type = PacketType(p[0]);
    header.status = p[1];
    header.length = std::uint16_t((p[2] << 8) | p[3]);
    header.spid = std::uint16_t((p[4] << 8) | p[5]);
    header.packetId = p[6];
    header.window = p[7];
    return header;
}

}
