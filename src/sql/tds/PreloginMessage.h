#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnwell::Sql::Tds {

enum class EncryptionOption : std::uint8_t {
    Off = 0x00,
    On = 0x01,
    NotSupported = 0x02,
    Required = 0x03,
};

struct PreloginRequest
{
    // The client's own version, sent for the server's logs.
    std::uint8_t major = 1;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
    EncryptionOption encryption = EncryptionOption::On;
    // The named instance the client means, or empty.
    QString instance;
    std::uint32_t threadId = 0;
    // Sent when the login will use an access token.
    bool fedAuthRequired = false;
};

struct PreloginResponse
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t subBuild = 0;
    EncryptionOption encryption = EncryptionOption::NotSupported;
    // The server's answer to the instance name: 0 when it matched or none was asked.
    std::uint8_t instanceResult = 0;
    std::optional<bool> fedAuthRequired;
    std::optional<QByteArray> nonce;
};

// The PRELOGIN message both ways: an option table (token, big-endian offset and length)
// ended by 0xFF, then the option data the offsets point at.
class PreloginMessage
{
public:
    enum Option : std::uint8_t {
        Version = 0x00,
        Encryption = 0x01,
        InstanceOption = 0x02,
        ThreadId = 0x03,
        Mars = 0x04,
        TraceId = 0x05,
        FedAuthRequired = 0x06,
        Nonce = 0x07,
        Terminator = 0xFF,
    };

    static QByteArray encode(const PreloginRequest &request);
    // Throws ProtocolException when an option points outside the message or has the wrong size.
    static PreloginResponse decode(QByteArrayView payload);
};

}
