#pragma once

#include "support/tds/TdsScript.h"

#include <QByteArray>
#include <QString>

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
    void u16(std::uint16_t value);
    void u16be(std::uint16_t value);
    void u32(std::uint32_t value);
    void u32be(std::uint32_t value);
    void u64(std::uint64_t value);
    void bytes(const QByteArray &value) { m_bytes.append(value); }
    void utf16(const QString &text);
    // 1-byte character count, then UTF-16LE. Throws when longer than 255 characters.
    void bVarChar(const QString &text);
    // 2-byte character count, then UTF-16LE.
    void usVarChar(const QString &text);
    int size() const { return int(m_bytes.size()); }
    void patchU16(int at, std::uint16_t value);
    void patchU32(int at, std::uint32_t value);
    const QByteArray &data() const { return m_bytes; }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Reads a message; any read past the end sets failed() and returns zeros.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes, int position = 0) : m_bytes(bytes), m_position(position) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint16_t u16be();
    std::uint32_t u32();
    std::uint32_t u32be();
    std::uint64_t u64();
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

}
