#include "sql/tds/Login7Message.h"

#include "sql/tds/ByteWriter.h"

#include <QList>

namespace Tarnwell::Sql::Tds {

namespace {

// Offsets in the fixed part where each offset/length pair lives.
enum : int {
    HostNameAt = 36,
    UserNameAt = 40,
    PasswordAt = 44,
    AppNameAt = 48,
    ServerNameAt = 52,
    ExtensionAt = 56,
    LibraryNameAt = 60,
    LanguageAt = 64,
    DatabaseAt = 68,
    ClientIdAt = 72,
    SspiAt = 78,
    AttachFileAt = 82,
    ChangePasswordAt = 86,
    SspiLongAt = 90,
};

}

QByteArray Login7Message::encode(const Login7Request &request)
{
    // Reserve everything up front so the buffer holding the password never moves, which
    // would leave a copy behind in freed memory.
    const std::size_t passwordUnits = request.password ? utf16LengthOfUtf8(request.password->reveal()) : 0;
    const qsizetype textUnits = request.hostName.size() + request.userName.size() + request.applicationName.size()
        + request.serverName.size() + request.libraryName.size() + request.language.size() + request.database.size();
    QByteArray out;
    out.reserve(qsizetype(FixedSize) + 2 * (textUnits + qsizetype(passwordUnits)) + request.sspi.size() + 64);
    ByteWriter w(out);
    w.zeros(qsizetype(FixedSize));
    w.patchU32(4, request.tdsVersion);
    w.patchU32(8, request.packetSize);
    w.patchU32(12, request.clientProgramVersion);
    w.patchU32(16, request.clientProcessId);
    out[24] = char(OptionFlags1);
    out[25] = char(OptionFlags2 | (request.integratedSecurity ? IntegratedSecurityFlag : 0));
    out[26] = 0;
    out[27] = char(request.fedAuth ? ExtensionFlag : 0);
    w.patchU32(32, 0x0409);

    auto text = [&](int at, const QString &value) {
        w.patchU16(at, std::uint16_t(out.size()));
        w.patchU16(at + 2, std::uint16_t(value.size()));
        w.utf16(value);
    };
    text(HostNameAt, request.hostName);
    text(UserNameAt, request.userName);

    w.patchU16(PasswordAt, std::uint16_t(out.size()));
    if (request.password && !request.password->isEmpty()) {
        const std::string_view utf8 = request.password->reveal();
        const std::size_t units = utf16LengthOfUtf8(utf8);
        const qsizetype start = out.size();
        out.resize(start + qsizetype(2 * units));
        writeUtf8AsUtf16(utf8, out.data() + start, scramble);
        w.patchU16(PasswordAt + 2, std::uint16_t(units));
    }

    text(AppNameAt, request.applicationName);
    text(ServerNameAt, request.serverName);

    qsizetype featureOffsetAt = -1;
    w.patchU16(ExtensionAt, std::uint16_t(out.size()));
    if (request.fedAuth) {
        featureOffsetAt = out.size();
        w.u32(0);
        w.patchU16(ExtensionAt + 2, 4);
    }

    text(LibraryNameAt, request.libraryName);
    text(LanguageAt, request.language);
    text(DatabaseAt, request.database);
    // ClientID (six bytes, a MAC address in older clients) stays zero.

    w.patchU16(SspiAt, std::uint16_t(out.size()));
    if (!request.sspi.isEmpty()) {
        if (request.sspi.size() < 0xFFFF) {
            w.patchU16(SspiAt + 2, std::uint16_t(request.sspi.size()));
        } else {
            w.patchU16(SspiAt + 2, 0xFFFF);
            w.patchU32(SspiLongAt, std::uint32_t(request.sspi.size()));
        }
        w.raw(request.sspi);
    }
    w.patchU16(AttachFileAt, std::uint16_t(out.size()));
    w.patchU16(ChangePasswordAt, std::uint16_t(out.size()));

    if (request.fedAuth) {
        w.patchU32(featureOffsetAt, std::uint32_t(out.size()));
        w.u8(FedAuthFeature::FeatureId);
        w.u32(2);
        w.u8(std::uint8_t((FedAuthFeature::LibraryAdal << 1) | (request.fedAuth->echo ? 1 : 0)));
        w.u8(request.fedAuth->workflow);
        w.u8(FeatureTerminator);
    }
    w.patchU32(0, std::uint32_t(out.size()));
    return out;
}

}
