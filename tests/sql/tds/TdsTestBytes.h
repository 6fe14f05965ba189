#pragma once

// Helpers for tests that build TDS byte streams by hand and describe decoded tokens as text.

#include "sql/tds/TokenReader.h"
#include "sql/tds/SqlException.h"
#include "support/tds/TdsWire.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <variant>

namespace TdsBytes {

using namespace Tarnwell::Sql;
using namespace Tarnwell::Sql::Tds;

inline QByteArray u8(unsigned v) { return QByteArray(1, char(v & 0xFF)); }
inline QByteArray le16(unsigned v) { QByteArray b; b.append(char(v & 0xFF)); b.append(char((v >> 8) & 0xFF)); return b; }
inline QByteArray be16(unsigned v) { QByteArray b; b.append(char((v >> 8) & 0xFF)); b.append(char(v & 0xFF)); return b; }
inline QByteArray le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline QByteArray le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }
inline QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
inline QByteArray leN(std::uint64_t value, int width)
{
    QByteArray b;
    for (int i = 0; i < width; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
    return b;
}
inline QByteArray utf16(const QString &text) { return Tarnwell::Testing::TdsWire::toUtf16(text); }
inline QByteArray bVarchar(const QString &text) { return u8(unsigned(text.size())) + utf16(text); }
inline QByteArray usVarchar(const QString &text) { return le16(unsigned(text.size())) + utf16(text); }

// Tokens: the test server's encoders, so that there is one encoder for both.
inline QByteArray done(unsigned kind, unsigned status, unsigned command, std::uint64_t count)
{
    return Tarnwell::Testing::TdsWire::doneToken(std::uint8_t(kind), std::uint16_t(status), std::uint16_t(command), count);
}
// error: an ERROR token whatever the severity, else an INFO token.
inline QByteArray message(bool error, int number, unsigned state, unsigned severity, const QString &text,
                          const QString &server, const QString &procedure, int line)
{
    QByteArray token = Tarnwell::Testing::TdsWire::messageToken(
        Tarnwell::Testing::TdsMessage{number, text, int(severity), int(state), line, procedure}, server);
    token[0] = char(error ? 0xAA : 0xAB);
    return token;
}
inline QByteArray envChange(const QByteArray &body) { return u8(0xE3) + le16(unsigned(body.size())) + body; }
inline QByteArray envText(unsigned type, const QString &newValue, const QString &oldValue)
{
    return Tarnwell::Testing::TdsWire::envChange(std::uint8_t(type), newValue, oldValue);
}
inline QByteArray envBytes(unsigned type, const QByteArray &newValue, const QByteArray &oldValue)
{
    return Tarnwell::Testing::TdsWire::envChangeBytes(std::uint8_t(type), newValue, oldValue);
}
inline QByteArray routing(const QString &server, unsigned port)
{
    return Tarnwell::Testing::TdsWire::envChangeRouting(server, std::uint16_t(port));
}
inline QByteArray loginAck(const QString &program, unsigned major, unsigned minor, unsigned build)
{
    return Tarnwell::Testing::TdsWire::loginAck(0x74000004, program, (major << 24) | (minor << 16) | (build & 0xFFFF));
}
inline QByteArray fedAuthInfo(const QString &sts, const QString &spn)
{
    const QByteArray stsBytes = utf16(sts);
    const QByteArray spnBytes = utf16(spn);
    const unsigned dataStart = 4 + 2 * 9;
    QByteArray body = le32(2);
    body += u8(0x01) + le32(unsigned(stsBytes.size())) + le32(dataStart);
    body += u8(0x02) + le32(unsigned(spnBytes.size())) + le32(dataStart + unsigned(stsBytes.size()));
    body += stsBytes + spnBytes;
    return u8(0xEE) + le32(unsigned(body.size())) + body;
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
// PLP bytes of a value, cut into chunks of the given size.
inline QByteArray plp(const QByteArray &data, int chunk = 0, bool knownLength = true)
{
    QByteArray b = knownLength ? le64(std::uint64_t(data.size())) : hex("feffffffffffffff");
    if (chunk <= 0)
        chunk = int(data.size());
    for (qsizetype i = 0; i < data.size(); i += chunk)
        b += le32(std::uint32_t(std::min<qsizetype>(chunk, data.size() - i))) + data.mid(i, chunk);
    return b + le32(0);
}

// Collations: Latin1_General_CI_AS (LCID 0x0409, sort id 0) and others by LCID and sort id.
inline QByteArray collation(std::uint32_t info = 0x00D00409, unsigned sortId = 0) { return le32(info) + u8(sortId); }

// Descriptions of decoded values and tokens, for comparing with expected text.
inline QString decimalText(const SqlDecimal &d)
{
    QString digits;
    UInt128 m = d.magnitude;
    do {
        digits.prepend(QChar(char16_t(u'0' + int(m % 10))));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= d.scale)
        digits.prepend(QLatin1Char('0'));
    if (d.scale > 0)
        digits.insert(digits.size() - d.scale, QLatin1Char('.'));
    return (d.negative ? QStringLiteral("-") : QString()) + digits;
}

inline QString describe(const SqlValue &value)
{
    struct Visitor
    {
        QString operator()(SqlNull) const { return QStringLiteral("null"); }
        QString operator()(const QString &s) const { return QStringLiteral("str:") + s; }
        QString operator()(const SqlBytes &b) const
        {
            return QStringLiteral("bytes:") + QString::fromLatin1(b.bytes.toHex()) + dropped(b.droppedBytes);
        }
        QString operator()(bool b) const { return QStringLiteral("bool:%1").arg(b ? 1 : 0); }
        QString operator()(std::int64_t i) const { return QStringLiteral("int:%1").arg(i); }
        QString operator()(const SqlDecimal &d) const { return QStringLiteral("dec:") + decimalText(d); }
        QString operator()(double d) const { return QStringLiteral("double:") + QString::number(d, 'g', 17); }
        QString operator()(float f) const { return QStringLiteral("float:") + QString::number(double(f), 'g', 9); }
        QString operator()(const SqlDateTime &t) const
        {
            return QStringLiteral("dt:%1+%2").arg(t.date.toString(Qt::ISODate)).arg(t.ticks);
        }
        QString operator()(const SqlDateTimeOffset &t) const
        {
            return QStringLiteral("dto:%1+%2@%3").arg(t.date.toString(Qt::ISODate)).arg(t.ticks).arg(t.offsetMinutes);
        }
        QString operator()(const SqlTime &t) const { return QStringLiteral("time:%1").arg(t.ticks); }
        QString operator()(const QUuid &u) const { return QStringLiteral("guid:") + u.toString(QUuid::WithoutBraces); }
        QString operator()(const SqlRawBytes &b) const
        {
            return QStringLiteral("raw:") + QString::fromLatin1(b.bytes.toHex()) + dropped(b.droppedBytes);
        }
        // Bytes a reader counted but did not keep, as "+N".
        static QString dropped(std::uint64_t count) { return count ? QStringLiteral("+%1").arg(count) : QString(); }
    };
    return std::visit(Visitor{}, value);
}

inline QString describe(const Token &token)
{
    struct Visitor
    {
        QString operator()(const ColMetadataToken &t) const
        {
            QStringList columns;
            for (const auto &c : *t.columns) {
                QString text = c.name + QLatin1Char(':') + c.type.name();
                if (!c.tableName.isEmpty())
                    text += QLatin1Char('@') + c.tableName.join(QLatin1Char('.'));
                columns.append(text);
            }
            return QStringLiteral("COLMETADATA ") + columns.join(QLatin1Char(','));
        }
        QString operator()(const RowToken &t) const
        {
            if (t.skipped)
                return QStringLiteral("ROW skipped");
            QStringList values;
            for (const auto &v : t.values)
                values.append(describe(v));
            return QStringLiteral("ROW ") + values.join(QLatin1Char('|'));
        }
        QString operator()(const DoneToken &t) const
        {
            const QString name = t.kind == TokenType::Done ? QStringLiteral("DONE")
                : t.kind == TokenType::DoneProc            ? QStringLiteral("DONEPROC")
                                                           : QStringLiteral("DONEINPROC");
            return QStringLiteral("%1 status=%2 cmd=%3 count=%4")
                .arg(name)
                .arg(t.status, 0, 16)
                .arg(t.currentCommand, 0, 16)
                .arg(t.rowCount ? QString::number(*t.rowCount) : QStringLiteral("none"));
        }
        QString operator()(const MessageToken &t) const
        {
            const auto &m = t.message;
            return QStringLiteral("%1 %2/%3/%4 '%5' server=%6 proc=%7 line=%8")
                .arg(t.kind == TokenType::Error ? QStringLiteral("ERROR") : QStringLiteral("INFO"))
                .arg(m.number)
                .arg(m.state)
                .arg(m.severity)
                .arg(m.message, m.server, m.procedure)
                .arg(m.lineNumber);
        }
        QString operator()(const EnvChangeToken &t) const
        {
            if (t.routing)
                return QStringLiteral("ENVCHANGE routing %1:%2").arg(t.routing->server).arg(t.routing->port);
            return QStringLiteral("ENVCHANGE %1 '%2' '%3' %4 %5")
                .arg(int(t.type))
                .arg(t.newValue, t.oldValue, QString::fromLatin1(t.newBytes.toHex()), QString::fromLatin1(t.oldBytes.toHex()));
        }
        QString operator()(const LoginAckToken &t) const
        {
            return QStringLiteral("LOGINACK %1 %2 %3").arg(t.tdsVersion, 0, 16).arg(t.programName, t.versionText());
        }
        QString operator()(const FeatureExtAckToken &t) const
        {
            QStringList features;
            for (const auto &f : t.features)
                features.append(QStringLiteral("%1=%2").arg(f.featureId).arg(QString::fromLatin1(f.data.toHex())));
            return QStringLiteral("FEATUREEXTACK ") + features.join(QLatin1Char(','));
        }
        QString operator()(const FedAuthInfoToken &t) const { return QStringLiteral("FEDAUTHINFO %1 %2").arg(t.stsUrl, t.spn); }
        QString operator()(const OrderToken &t) const
        {
            QStringList columns;
            for (auto c : t.columns)
                columns.append(QString::number(c));
            return QStringLiteral("ORDER ") + columns.join(QLatin1Char(','));
        }
        QString operator()(const ReturnStatusToken &t) const { return QStringLiteral("RETURNSTATUS %1").arg(t.value); }
        QString operator()(const ReturnValueToken &t) const
        {
            return QStringLiteral("RETURNVALUE %1 %2 %3 %4").arg(t.ordinal).arg(t.name, t.type.name(), describe(t.value));
        }
        QString operator()(const SspiToken &t) const { return QStringLiteral("SSPI ") + QString::fromLatin1(t.data.toHex()); }
    };
    return std::visit(Visitor{}, token);
}

// Feeds the message in pieces cut at the given offsets (the last piece marked end of
// message) and describes every token read, ending with "END" when the message ended.
// binaryBytesKept: see TokenReader::setBinaryBytesKept.
inline QStringList decodeInPieces(const QByteArray &message, const QList<qsizetype> &cuts,
                                  const std::function<void(TokenReader &, const Token &)> &onToken = {},
                                  qsizetype binaryBytesKept = -1)
{
    TokenReader reader;
    reader.setBinaryBytesKept(binaryBytesKept);
    QStringList out;
    qsizetype start = 0;
    QList<qsizetype> ends = cuts;
    ends.append(message.size());
    for (qsizetype i = 0; i < ends.size(); ++i) {
        const qsizetype end = ends[i];
        reader.feed(QByteArrayView(message).sliced(start, end - start), i + 1 == ends.size());
        start = end;
        for (;;) {
            Token token;
            const auto status = reader.next(token);
            if (status == TokenReader::Status::NeedMore)
                break;
            if (status == TokenReader::Status::EndOfMessage) {
                out.append(QStringLiteral("END"));
                return out;
            }
            out.append(describe(token));
            if (onToken)
                onToken(reader, token);
        }
    }
    return out;
}

inline QStringList decodeWhole(const QByteArray &message) { return decodeInPieces(message, {}); }

// Checks that every way of cutting the message in two, and byte by byte, gives the same tokens.
inline bool sameAtEveryCut(const QByteArray &message, const QStringList &expected, QString *problem,
                           qsizetype binaryBytesKept = -1)
{
    for (qsizetype cut = 1; cut < message.size(); ++cut) {
        const QStringList got = decodeInPieces(message, {cut}, {}, binaryBytesKept);
        if (got != expected) {
            *problem = QStringLiteral("cut at %1: %2").arg(cut).arg(got.join(QStringLiteral(" / ")));
            return false;
        }
    }
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < message.size(); ++i)
        everyByte.append(i);
    const QStringList got = decodeInPieces(message, everyByte, {}, binaryBytesKept);
    if (got != expected) {
        *problem = QStringLiteral("byte by byte: %1").arg(got.join(QStringLiteral(" / ")));
        return false;
    }
    return true;
}

}
