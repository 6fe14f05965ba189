#include "sql/tds/PacketReader.h"

#include "sql/tds/SqlException.h"

namespace Tarnwell::Sql::Tds {

void PacketReader::feed(QByteArrayView bytes)
{
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<Packet> PacketReader::next()
{
    if (buffered() < qsizetype(PacketHeader::Size))
        return std::nullopt;
    const PacketHeader header = PacketHeader::readFrom(m_buffer.constData() + m_start);
    if (header.length < PacketHeader::Size)
        throwMalformed(QStringLiteral("a packet header gives a length of %1 bytes").arg(header.length));
    if (buffered() < header.length)
        return std::nullopt;
    Packet packet;
    packet.header = header;
    packet.payload = m_buffer.mid(m_start + qsizetype(PacketHeader::Size), header.length - qsizetype(PacketHeader::Size));
    m_start += header.length;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return packet;
}

void PacketReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

}
