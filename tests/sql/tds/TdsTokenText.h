#pragma once

// Decoded TDS tokens and values as text, for comparing with expected text, and decoding a
// message fed in pieces. The bytes themselves come from the test server's encoder
// (TdsWire::Bytes).

#include "sql/tds/TokenReader.h"
#include "sql/tds/SqlException.h"
#include "support/tds/TdsWire.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <variant>

namespace TdsTokenText {

using namespace Tarnwell::Sql;
using namespace Tarnwell::Sql::Tds;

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
        // Lent, not copied, as the connection lends its packets: cut tokens are joined from them.
        reader.feedView(QByteArrayView(message).sliced(start, end - start), i + 1 == ends.size());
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
