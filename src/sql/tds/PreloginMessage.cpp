#include "sql/tds/PreloginMessage.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/ByteWriter.h"
#include "sql/tds/SqlException.h"

#include <QList>

namespace Tarnwell::Sql::Tds {

QByteArray PreloginMessage::encode(const PreloginRequest &request)
{
    struct Entry
    {
        std::uint8_t option;
        QByteArray data;
    };
    QList<Entry> entries;

    QByteArray version;
    ByteWriter v(version);
    v.u8(request.major);
    v.u8(request.minor);
    v.u16BigEndian(request.build);
    v.u16(0);
    entries.append({Version, version});
    entries.append({Encryption, QByteArray(1, char(request.encryption))});
    QByteArray instance = request.instance.toLocal8Bit();
    instance.append('\0');
    entries.append({InstanceOption, instance});
    QByteArray thread;
    ByteWriter(thread).u32(request.threadId);
    entries.append({ThreadId, thread});
    entries.append({Mars, QByteArray(1, '\0')});
    if (request.fedAuthRequired)
        entries.append({FedAuthRequired, QByteArray(1, '\x01')});

    QByteArray out;
    ByteWriter w(out);
    std::uint16_t offset = std::uint16_t(entries.size() * 5 + 1);
    for (const auto &entry : entries) {
        w.u8(entry.option);
        w.u16BigEndian(offset);
        w.u16BigEndian(std::uint16_t(entry.data.size()));
        offset = std::uint16_t(offset + entry.data.size());
    }
    w.u8(Terminator);
    for (const auto &entry : entries)
        w.raw(entry.data);
    return out;
}

PreloginResponse PreloginMessage::decode(QByteArrayView payload)
{
    PreloginResponse response;
    ByteCursor table(payload);
    bool sawEncryption = false;
    for (;;) {
        const std::uint8_t option = table.u8();
        if (table.isShort())
            throwMalformed(QStringLiteral("the PRELOGIN answer has no end to its option list"));
        if (option == Terminator)
            break;
        const std::uint16_t offset = table.u16BigEndian();
        const std::uint16_t length = table.u16BigEndian();
        if (table.isShort() || std::size_t(offset) + length > std::size_t(payload.size()))
            throwMalformed(QStringLiteral("a PRELOGIN option points outside the message"));
        ByteCursor data(payload.sliced(offset, length));
        switch (option) {
        case Version:
            if (length < 6)
                throwMalformed(QStringLiteral("the PRELOGIN version is too short"));
            response.major = data.u8();
            response.minor = data.u8();
            response.build = data.u16BigEndian();
            response.subBuild = data.u16();
            break;
        case Encryption:
            if (length != 1)
                throwMalformed(QStringLiteral("the PRELOGIN encryption option has %1 bytes").arg(length));
            response.encryption = EncryptionOption(data.u8());
            if (std::uint8_t(response.encryption) > std::uint8_t(EncryptionOption::Required))
                throwMalformed(QStringLiteral("the PRELOGIN encryption option is unknown"));
            sawEncryption = true;
            break;
        case InstanceOption:
            response.instanceResult = length > 0 ? data.u8() : 0;
            break;
        case FedAuthRequired:
            if (length != 1)
                throwMalformed(QStringLiteral("the PRELOGIN FEDAUTHREQUIRED option has %1 bytes").arg(length));
            response.fedAuthRequired = data.u8() != 0;
            break;
        case Nonce:
            if (length != 32)
                throwMalformed(QStringLiteral("the PRELOGIN nonce has %1 bytes").arg(length));
            response.nonce = data.bytes(32).toByteArray();
            break;
        default:
            break; // THREADID, MARS, TRACEID and options added later carry nothing the client needs.
        }
    }
    if (!sawEncryption)
        throwMalformed(QStringLiteral("the PRELOGIN answer has no encryption option"));
    return response;
}

}
