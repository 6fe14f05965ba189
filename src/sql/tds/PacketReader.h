#pragma once

#include "sql/tds/PacketHeader.h"

#include <QByteArray>

#include <optional>

namespace Tarnwell::Sql::Tds {

struct Packet
{
    PacketHeader header;
    QByteArray payload;
};

// Cuts a byte stream from the server into packets. Bytes arrive in any pieces; a packet is
// handed out once all of it is there. A header whose type is not a reply or whose length cannot
// be a packet is a protocol error (the length field is 16 bits: no packet asks for more than 64 KiB).
class PacketReader
{
public:
    void feed(QByteArrayView bytes);
    // The next whole packet, or nothing until more bytes arrive.
    std::optional<Packet> next();
    // Bytes received but not yet handed out as a packet.
    qsizetype buffered() const { return m_buffer.size() - m_start; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;
};

}
