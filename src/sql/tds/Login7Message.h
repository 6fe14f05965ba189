#pragma once

#include "core/SecretText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnwell::Sql::Tds {

// What the client asks for in the FEDAUTH feature of LOGIN7: the token library is ADAL
// (0x02), which makes the server answer with FEDAUTHINFO before the token is sent.
struct FedAuthFeature
{
    static constexpr std::uint8_t FeatureId = 0x02;
    static constexpr std::uint8_t LibraryAdal = 0x02;
    static constexpr std::uint8_t WorkflowDefault = 0x03;

    // Echoes the server's FEDAUTHREQUIRED answer in PRELOGIN.
    bool echo = false;
    std::uint8_t workflow = WorkflowDefault;
};

struct Login7Request
{
    static constexpr std::uint32_t Tds74 = 0x74000004;
    static constexpr std::uint32_t DefaultPacketSize = 8000;

    std::uint32_t tdsVersion = Tds74;
    std::uint32_t packetSize = DefaultPacketSize;
    std::uint32_t clientProgramVersion = 0x01000000;
    std::uint32_t clientProcessId = 0;
    QString hostName;
    QString userName;
    // A SQL login's password; never copied into a string.
    const Core::SecretText *password = nullptr;
    QString applicationName;
    QString serverName;
    QString libraryName;
    QString language;
    QString database;
    bool integratedSecurity = false;
    // The first token of integrated sign-in.
    QByteArray sspi;
    std::optional<FedAuthFeature> fedAuth;
};

// The LOGIN7 message: a 94-byte fixed part with offsets and lengths, then the variable data,
// then the feature extension block.
class Login7Message
{
public:
    static constexpr std::size_t FixedSize = 94;
    static constexpr std::uint8_t OptionFlags1 = 0xE0; // USE_DB_ON, INIT_DB_FATAL, SET_LANG_ON
    static constexpr std::uint8_t OptionFlags2 = 0x03; // INIT_LANG_FATAL, ODBC
    static constexpr std::uint8_t IntegratedSecurityFlag = 0x80;
    static constexpr std::uint8_t ExtensionFlag = 0x10;
    static constexpr std::uint8_t FeatureTerminator = 0xFF;

    // The message holds the scrambled password: the caller wipes it once it has been sent.
    static QByteArray encode(const Login7Request &request);
    // The password scrambling of LOGIN7: nibbles swapped, then XOR 0xA5.
    static std::uint8_t scramble(std::uint8_t byte) noexcept
    {
        return std::uint8_t(((byte << 4) | (byte >> 4)) ^ 0xA5);
    }
};

}
