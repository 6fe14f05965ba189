#include "sql/tds/PacketReader.h"

#include "sql/tds/SqlException.h"

#include <cstring>

namespace Tarnwell::Sql::Tds {

void PacketReader::feed(QByteArrayView bytes)
{
    appendTarget().append(bytes.data(), bytes.size());
}

QByteArray &PacketReader::appendTarget()
{
    if (m_start == m_buffer.size()) {
        m_buffer.resize(0); // keeps the allocation
        m_start = 0;
    } else if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // Moved down by hand: remove() from the front leaves the room before the bytes
        // unused, and the next append then reallocates and copies the whole buffer.
        const qsizetype rest = m_buffer.size() - m_start;
        char *bytes = m_buffer.data();
        std::memmove(bytes, bytes + m_start, std::size_t(rest));
        m_buffer.resize(rest);
        m_start = 0;
    }
    return m_buffer;
}

std::optional<Packet> PacketReader::next()
{
    std::optional<PacketView> view = nextView();
    if (!view)
        return std::nullopt;
    return Packet{view->header, view->payload.toByteArray()};
}

std::optional<PacketView> PacketReader::nextView()
{
    if (buffered() < qsizetype(PacketHeader::Size))
        return std::nullopt;
    const PacketHeader header = PacketHeader::readFrom(m_buffer.constData() + m_start);
    // A server sends replies (and, in the TLS handshake, PRELOGIN packets), nothing else; checking
    // here catches a peer that is not speaking TDS before waiting for a length it made up.
    if (header.type != PacketType::TabularResult && header.type != PacketType::Prelogin)
        throwMalformed(QStringLiteral("a packet of type %1 is not a reply").arg(int(header.type)));
    if (header.length < PacketHeader::Size)
        throwMalformed(QStringLiteral("a packet header gives a length of %1 bytes").arg(header.length));
    if (buffered() < header.length)
        return std::nullopt;
    PacketView packet{header, QByteArrayView(m_buffer.constData() + m_start + qsizetype(PacketHeader::Size),
                                             header.length - qsizetype(PacketHeader::Size))};
    m_start += header.length; // the bytes stay until the next append, for the view
    return packet;
}

void PacketReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

}
