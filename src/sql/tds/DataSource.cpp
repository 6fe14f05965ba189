#include "sql/tds/DataSource.h"

#include "sql/tds/SqlException.h"

#include <QRegularExpression>

namespace Tarnwell::Sql::Tds {

namespace {

[[noreturn]] void refuse(const QString &sentence)
{
    throw SqlException(sentence, SqlFailure::Setup);
}

}

DataSource DataSource::parse(const QString &text)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        refuse(QStringLiteral("The server name is empty."));

    // A protocol prefix: letters and a colon, but not the start of an IPv6 address.
    static const QRegularExpression prefix(QStringLiteral("^([A-Za-z]+):(?!:)"));
    const auto match = prefix.match(rest);
    if (match.hasMatch()) {
        const QString protocol = match.captured(1).toLower();
        static const QStringList others{QStringLiteral("np"), QStringLiteral("lpc"), QStringLiteral("admin"),
                                        QStringLiteral("via"), QStringLiteral("rpc"), QStringLiteral("spx")};
        if (protocol == QLatin1String("tcp")) {
            rest = rest.mid(match.capturedLength()).trimmed();
        } else if (others.contains(protocol)) {
            refuse(QStringLiteral("The server name \"%1\" asks for the protocol \"%2:\"; only TCP connections are supported.")
                       .arg(text.trimmed(), match.captured(1)));
        }
    }

    DataSource source;
    const qsizetype comma = rest.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString portText = rest.mid(comma + 1).trimmed();
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port < 1 || port > 65535)
            refuse(QStringLiteral("The port in the server name \"%1\" is not a number from 1 to 65535.").arg(text.trimmed()));
        source.port = std::uint16_t(port);
        rest = rest.left(comma).trimmed();
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        source.instance = rest.mid(slash + 1).trimmed();
        rest = rest.left(slash).trimmed();
        if (source.instance.isEmpty() || source.instance.contains(QLatin1Char('\\')))
            refuse(QStringLiteral("The instance name in the server name \"%1\" is not valid.").arg(text.trimmed()));
    }
    if (rest.compare(QLatin1String("(localdb)"), Qt::CaseInsensitive) == 0)
        refuse(QStringLiteral("LocalDB (\"%1\") is not supported; use a SQL Server reached over TCP.").arg(text.trimmed()));
    if (rest == QLatin1String(".") || rest.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        rest = QStringLiteral("localhost");
    if (rest.startsWith(QLatin1Char('[')) && rest.endsWith(QLatin1Char(']')))
        rest = rest.mid(1, rest.size() - 2);
    if (rest.isEmpty())
        refuse(QStringLiteral("The server name \"%1\" has no host.").arg(text.trimmed()));
    source.host = rest;
    return source;
}

}
