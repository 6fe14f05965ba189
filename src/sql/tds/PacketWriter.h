#pragma once

#include "sql/tds/PacketHeader.h"

#include <QByteArray>

namespace Tarnwell::Sql::Tds {

// Splits one message into packets of at most the negotiated size, the last one marked
// end-of-message, and numbers them from 1 (wrapping at 255 as the protocol allows).
class PacketWriter
{
public:
    static constexpr int MinimumPacketSize = 512;
    static constexpr int MaximumPacketSize = 32767;
    static constexpr int PreloginPacketSize = 4096;

    // The packets of one message, back to back. An empty payload gives one header-only packet.
    static QByteArray frame(PacketType type, QByteArrayView payload, int packetSize, std::uint8_t status = 0);
};

}
