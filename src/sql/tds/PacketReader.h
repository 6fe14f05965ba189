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

// A packet whose payload still lies in the reader's buffer: valid until the reader is
// next fed, read from or cleared.
struct PacketView
{
    PacketHeader header;
    QByteArrayView payload;
};

// Cuts a byte stream from the server into packets. Bytes arrive in any pieces; a packet is
// handed out once all of it is there. A header whose type is not a reply or whose length cannot
// be a packet is a protocol error (the length field is 16 bits: no packet asks for more than 64 KiB).
class PacketReader
{
public:
    void feed(QByteArrayView bytes);
    // The buffer to append received bytes to directly (what is handed out already is
    // dropped first), for a decrypter that writes in place.
    QByteArray &appendTarget();
    // The next whole packet, or nothing until more bytes arrive.
    std::optional<Packet> next();
    // The same without copying the payload.
    std::optional<PacketView> nextView();
    // Bytes received but not yet handed out as a packet.
    qsizetype buffered() const { return m_buffer.size() - m_start; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;
};

}
