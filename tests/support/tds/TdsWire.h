#pragma once

#include "support/tds/TdsScript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

#include <cstdint>

// Byte-level building blocks of the test server's side of TDS: little-endian writing, a bounds-
// checked reader, packet framing and the token encoders. Internal to the test server
// and its self-tests.

namespace Tarnwell::Testing::TdsWire {

namespace PacketType {
constexpr std::uint8_t SqlBatch = 0x01;
constexpr std::uint8_t Rpc = 0x03;
constexpr std::uint8_t TabularResult = 0x04;
constexpr std::uint8_t Attention = 0x06;
constexpr std::uint8_t FedAuthToken = 0x08;
constexpr std::uint8_t TransactionManager = 0x0E;
constexpr std::uint8_t Login7 = 0x10;
constexpr std::uint8_t Sspi = 0x11;
constexpr std::uint8_t PreLogin = 0x12;
}

constexpr std::uint8_t StatusEndOfMessage = 0x01;
constexpr int HeaderSize = 8;

namespace Done {
constexpr std::uint16_t More = 0x0001;
constexpr std::uint16_t Error = 0x0002;
constexpr std::uint16_t InTransaction = 0x0004;
constexpr std::uint16_t Count = 0x0010;
constexpr std::uint16_t Attention = 0x0020;
constexpr std::uint8_t Token = 0xFD;
constexpr std::uint8_t ProcToken = 0xFE;
constexpr std::uint8_t InProcToken = 0xFF;
}

class Writer
{
public:
    void u8(std::uint8_t value) { m_bytes.append(char(value)); }
    void u16(std::uint16_t value) { append(qToLittleEndian(value)); }
    void u16be(std::uint16_t value) { append(qToBigEndian(value)); }
    void u32(std::uint32_t value) { append(qToLittleEndian(value)); }
    void u32be(std::uint32_t value) { append(qToBigEndian(value)); }
    void u64(std::uint64_t value) { append(qToLittleEndian(value)); }
    void bytes(const QByteArray &value) { m_bytes.append(value); }
    void utf16(const QString &text);
    // 1-byte character count, then UTF-16LE. Throws when longer than 255 characters.
    void bVarChar(const QString &text);
    // 2-byte character count, then UTF-16LE.
    void usVarChar(const QString &text);
    int size() const { return int(m_bytes.size()); }
    void patchU16(int at, std::uint16_t value) { qToLittleEndian(value, m_bytes.data() + at); }
    void patchU32(int at, std::uint32_t value) { qToLittleEndian(value, m_bytes.data() + at); }
    const QByteArray &data() const { return m_bytes; }
    QByteArray take() { return std::move(m_bytes); }

private:
    // A number already in the byte order it goes out in.
    template <typename T>
    void append(T ordered)
    {
        m_bytes.append(reinterpret_cast<const char *>(&ordered), qsizetype(sizeof(T)));
    }

    QByteArray m_bytes;
};

// Reads a message; any read past the end sets failed() and returns zeros.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes, int position = 0) : m_bytes(bytes), m_position(position) {}
    std::uint8_t u8();
    std::uint16_t u16() { return littleEndian<std::uint16_t>(); }
    std::uint16_t u16be() { return bigEndian<std::uint16_t>(); }
    std::uint32_t u32() { return littleEndian<std::uint32_t>(); }
    std::uint32_t u32be() { return bigEndian<std::uint32_t>(); }
    std::uint64_t u64() { return littleEndian<std::uint64_t>(); }
    QByteArray bytes(qsizetype count);
    QString utf16(qsizetype characters);
    QString bVarChar() { return utf16(u8()); }
    QString usVarChar() { return utf16(u16()); }
    bool failed() const { return m_failed; }
    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_bytes.size() - m_position; }
    void seek(qsizetype position);

private:
    bool take(qsizetype count);
    // The next count bytes, read past; null (and failed) when fewer are left.
    const char *advance(qsizetype count);
    template <typename T>
    T littleEndian()
    {
        const char *at = advance(sizeof(T));
        return at ? qFromLittleEndian<T>(at) : T(0);
    }
    template <typename T>
    T bigEndian()
    {
        const char *at = advance(sizeof(T));
        return at ? qFromBigEndian<T>(at) : T(0);
    }

    const QByteArray &m_bytes;
    qsizetype m_position = 0;
    bool m_failed = false;
};

QByteArray toUtf16(const QString &text);
QString fromUtf16(const QByteArray &bytes);
// Code page 1252, '?' for characters it lacks (as SQL Server converts).
QByteArray toCodePage1252(const QString &text);

// SQL_Latin1_General_CP1_CI_AS.
QByteArray defaultCollation();

// One message split into packets of at most packetSize bytes; the last has EOM.
QByteArray packets(std::uint8_t type, const QByteArray &payload, int packetSize, std::uint16_t spid,
                   bool endOfMessage = true, std::uint8_t *packetId = nullptr);

// Tokens.
QByteArray messageToken(const TdsMessage &message, const QString &serverName);
QByteArray doneToken(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t count);
QByteArray envChange(std::uint8_t type, const QString &newValue, const QString &oldValue);
QByteArray envChangeBytes(std::uint8_t type, const QByteArray &newValue, const QByteArray &oldValue);
QByteArray envChangeRouting(const QString &host, std::uint16_t port);
QByteArray loginAck(std::uint32_t tdsVersion, const QString &programName, std::uint32_t programVersion);
QByteArray returnStatus(int status);
// FEDAUTHINFO: where to get a token (STS URL) and for what (SPN).
QByteArray fedAuthInfo(const QString &stsUrl, const QString &spn);
// A PLP value: total length (or "unknown"), chunks of at most chunkSize bytes, terminator.
QByteArray plpBytes(const QByteArray &data, int chunkSize, bool unknownLength);
QByteArray columnMetadata(const QList<TdsColumn> &columns);
// Throws std::invalid_argument when a value does not fit its column.
QByteArray row(const QList<TdsColumn> &columns, const TdsRow &values, const TdsResultSet &options);
QByteArray nbcRow(const QList<TdsColumn> &columns, const TdsRow &values, const TdsResultSet &options);

namespace EnvChange {
constexpr std::uint8_t Database = 1;
constexpr std::uint8_t Language = 2;
constexpr std::uint8_t PacketSize = 4;
constexpr std::uint8_t Collation = 7;
constexpr std::uint8_t BeginTransaction = 8;
constexpr std::uint8_t CommitTransaction = 9;
constexpr std::uint8_t RollbackTransaction = 10;
constexpr std::uint8_t Routing = 20;
}

// Hand-built bytes for tests that write exact or malformed streams: the same writer and
// token encoders as the server, in short forms that read like the wire layout.
namespace Bytes {

inline QByteArray u8(unsigned v) { return QByteArray(1, char(v & 0xFF)); }
inline QByteArray le16(unsigned v) { Writer w; w.u16(std::uint16_t(v)); return w.take(); }
inline QByteArray be16(unsigned v) { Writer w; w.u16be(std::uint16_t(v)); return w.take(); }
inline QByteArray le32(std::uint32_t v) { Writer w; w.u32(v); return w.take(); }
inline QByteArray le64(std::uint64_t v) { Writer w; w.u64(v); return w.take(); }
inline QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
// The low `width` bytes of a value, little-endian.
inline QByteArray leN(std::uint64_t value, int width) { return le64(value).left(width); }
inline QByteArray utf16(const QString &text) { return toUtf16(text); }
inline QByteArray bVarchar(const QString &text) { Writer w; w.bVarChar(text); return w.take(); }
inline QByteArray usVarchar(const QString &text) { Writer w; w.usVarChar(text); return w.take(); }

inline QByteArray done(unsigned kind, unsigned status, unsigned command, std::uint64_t count)
{
    return doneToken(std::uint8_t(kind), std::uint16_t(status), std::uint16_t(command), count);
}
// error: an ERROR token whatever the severity, else an INFO token.
inline QByteArray message(bool error, int number, unsigned state, unsigned severity, const QString &text,
                          const QString &server, const QString &procedure, int line)
{
    QByteArray token = messageToken(TdsMessage{number, text, int(severity), int(state), line, procedure}, server);
    token[0] = char(error ? 0xAA : 0xAB);
    return token;
}
// An ENVCHANGE around a hand-written body.
inline QByteArray envChange(const QByteArray &body) { return u8(0xE3) + le16(unsigned(body.size())) + body; }
inline QByteArray envText(unsigned type, const QString &newValue, const QString &oldValue)
{
    return TdsWire::envChange(std::uint8_t(type), newValue, oldValue);
}
inline QByteArray envBytes(unsigned type, const QByteArray &newValue, const QByteArray &oldValue)
{
    return envChangeBytes(std::uint8_t(type), newValue, oldValue);
}
using TdsWire::fedAuthInfo;
inline QByteArray routing(const QString &server, unsigned port) { return envChangeRouting(server, std::uint16_t(port)); }
inline QByteArray loginAck(const QString &program, unsigned major, unsigned minor, unsigned build)
{
    return TdsWire::loginAck(0x74000004, program, (major << 24) | (minor << 16) | (build & 0xFFFF));
}
// A column: user type 0, the flags, TYPE_INFO bytes, then the name (and table name parts for text types).
inline QByteArray column(const QByteArray &typeInfo, const QString &name, unsigned flags = 0x0001,
                         const QStringList &tableName = {})
{
    QByteArray b = le32(0) + le16(flags) + typeInfo;
    const auto type = std::uint8_t(typeInfo.at(0));
    if (type == 0x22 || type == 0x23 || type == 0x63) {
        b += u8(unsigned(tableName.size()));
        for (const auto &part : tableName)
            b += usVarchar(part);
    }
    return b + bVarchar(name);
}
inline QByteArray colMetadata(const QList<QByteArray> &columns)
{
    QByteArray b = u8(0x81) + le16(unsigned(columns.size()));
    for (const auto &c : columns)
        b += c;
    return b;
}
inline QByteArray row(const QList<QByteArray> &values)
{
    QByteArray b = u8(0xD1);
    for (const auto &v : values)
        b += v;
    return b;
}
// PLP bytes of a value, cut into chunks of the given size (0: one chunk).
inline QByteArray plp(const QByteArray &data, int chunk = 0, bool knownLength = true)
{
    return plpBytes(data, chunk > 0 ? chunk : int(std::max<qsizetype>(1, data.size())), !knownLength);
}
// Collations: Latin1_General_CI_AS (LCID 0x0409, sort id 0) and others by LCID and sort id.
inline QByteArray collation(std::uint32_t info = 0x00D00409, unsigned sortId = 0) { return le32(info) + u8(sortId); }

}

}
