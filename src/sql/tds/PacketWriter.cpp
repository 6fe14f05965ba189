#include "sql/tds/PacketWriter.h"

#include <algorithm>

namespace Tarnwell::Sql::Tds {

QByteArray PacketWriter::frame(PacketType type, QByteArrayView payload, int packetSize, std::uint8_t status)
{
    packetSize = std::clamp(packetSize, MinimumPacketSize, MaximumPacketSize);
    const qsizetype room = packetSize - qsizetype(PacketHeader::Size);
    const qsizetype packets = payload.isEmpty() ? 1 : (payload.size() + room - 1) / room;
    QByteArray out(packets * qsizetype(PacketHeader::Size) + payload.size(), Qt::Uninitialized);
    char *cursor = out.data();
    qsizetype offset = 0;
    for (qsizetype i = 0; i < packets; ++i) {
        const qsizetype chunk = std::min(room, payload.size() - offset);
        PacketHeader header;
        header.type = type;
        header.status = std::uint8_t(status | (i + 1 == packets ? PacketStatus::EndOfMessage : 0));
        header.length = std::uint16_t(chunk + qsizetype(PacketHeader::Size));
        header.packetId = std::uint8_t((i + 1) & 0xFF);
        header.writeTo(cursor);
        cursor += PacketHeader::Size;
        std::copy_n(payload.data() + offset, chunk, cursor);
        cursor += chunk;
        offset += chunk;
    }
    return out;
}

}
