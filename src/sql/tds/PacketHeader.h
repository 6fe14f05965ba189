#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace Tarnwell::Sql::Tds {

enum class PacketType : std::uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    BulkLoad = 0x07,
    FedAuthToken = 0x08,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    Prelogin = 0x12,
};

namespace PacketStatus {
inline constexpr std::uint8_t EndOfMessage = 0x01;
inline constexpr std::uint8_t Ignore = 0x02;
inline constexpr std::uint8_t ResetConnection = 0x08;
}

// The eight bytes in front of every packet. Length and SPID are big-endian on the wire.
struct PacketHeader
{
    static constexpr std::size_t Size = 8;

    PacketType type = PacketType::TabularResult;
    std::uint8_t status = 0;
    // The whole packet, header included.
    std::uint16_t length = 0;
    std::uint16_t spid = 0;
    std::uint8_t packetId = 0;
    std::uint8_t window = 0;

    bool isEndOfMessage() const noexcept { return status & PacketStatus::EndOfMessage; }
    void writeTo(char *out) const noexcept;
    // Reads the first eight bytes; the caller checks there are eight.
    static PacketHeader readFrom(const char *in) noexcept;
};

}
