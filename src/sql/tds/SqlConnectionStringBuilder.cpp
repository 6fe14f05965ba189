#include "sql/tds/SqlConnectionStringBuilder.h"

#include "core/Errors.h"

#include <QStringList>

namespace Tarnwell::Sql::Tds {

namespace {

QString normalised(const QString &keyword)
{
    QString key = keyword.trimmed().toLower();
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('_'));
    return key;
}

bool parseBool(const QString &keyword, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("sspi"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("no"))
        return false;
    throw Core::ArgumentException(QStringLiteral("The value \"%1\" of \"%2\" is not true or false.").arg(value, keyword),
                                  QStringLiteral("connectionString"));
}

int parseInt(const QString &keyword, const QString &value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok)
        throw Core::ArgumentException(QStringLiteral("The value \"%1\" of \"%2\" is not a whole number.").arg(value, keyword),
                                      QStringLiteral("connectionString"));
    return number;
}

QString quoted(const QString &value)
{
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"'))
        && !value.contains(QLatin1Char('\'')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}

SqlConnectionStringBuilder::SqlConnectionStringBuilder(const QString &connectionString)
{
    qsizetype i = 0;
    const qsizetype n = connectionString.size();
    while (i < n) {
        while (i < n && (connectionString[i].isSpace() || connectionString[i] == QLatin1Char(';')))
            ++i;
        if (i >= n)
            break;
        const qsizetype equals = connectionString.indexOf(QLatin1Char('='), i);
        if (equals < 0)
            throw Core::ArgumentException(QStringLiteral("The connection string has a keyword without a value."),
                                          QStringLiteral("connectionString"));
        const QString keyword = connectionString.mid(i, equals - i).trimmed();
        i = equals + 1;
        while (i < n && connectionString[i].isSpace())
            ++i;
        QString value;
        if (i < n && (connectionString[i] == QLatin1Char('"') || connectionString[i] == QLatin1Char('\''))) {
            const QChar quote = connectionString[i++];
            for (;;) {
                if (i >= n)
                    throw Core::ArgumentException(QStringLiteral("A quoted value in the connection string has no end."),
                                                  QStringLiteral("connectionString"));
                if (connectionString[i] == quote) {
                    if (i + 1 < n && connectionString[i + 1] == quote) {
                        value.append(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.append(connectionString[i++]);
            }
            while (i < n && connectionString[i] != QLatin1Char(';')) {
                if (!connectionString[i].isSpace())
                    throw Core::ArgumentException(QStringLiteral("Text follows a quoted value in the connection string."),
                                                  QStringLiteral("connectionString"));
                ++i;
            }
        } else {
            const qsizetype end = connectionString.indexOf(QLatin1Char(';'), i);
            value = connectionString.mid(i, end < 0 ? n - i : end - i).trimmed();
            i = end < 0 ? n : end;
        }
        set(keyword, value);
    }
}

void SqlConnectionStringBuilder::setConnectTimeout(int seconds)
{
    if (seconds < 0)
        throw Core::ArgumentException(QStringLiteral("The connect time-out cannot be negative."), QStringLiteral("seconds"));
    m_connectTimeout = seconds;
}

void SqlConnectionStringBuilder::setPacketSize(int bytes)
{
    if (bytes < 512 || bytes > 32767)
        throw Core::ArgumentException(QStringLiteral("The packet size must be from 512 to 32767 bytes."), QStringLiteral("bytes"));
    m_packetSize = bytes;
}

void SqlConnectionStringBuilder::set(const QString &keyword, const QString &value)
{
    const QString key = normalised(keyword);
    if (key == QLatin1String("datasource") || key == QLatin1String("server") || key == QLatin1String("address")
        || key == QLatin1String("addr") || key == QLatin1String("networkaddress")) {
        m_dataSource = value;
    } else if (key == QLatin1String("initialcatalog") || key == QLatin1String("database")) {
        m_initialCatalog = value;
    } else if (key == QLatin1String("trustservercertificate")) {
        m_trustServerCertificate = parseBool(keyword, value);
    } else if (key == QLatin1String("integratedsecurity") || key == QLatin1String("trustedconnection")) {
        m_integratedSecurity = parseBool(keyword, value);
    } else if (key == QLatin1String("applicationname") || key == QLatin1String("app")) {
        m_applicationName = value;
    } else if (key == QLatin1String("connecttimeout") || key == QLatin1String("connectiontimeout") || key == QLatin1String("timeout")) {
        setConnectTimeout(parseInt(keyword, value));
    } else if (key == QLatin1String("packetsize")) {
        setPacketSize(parseInt(keyword, value));
    } else if (key == QLatin1String("encrypt")) {
        const QString v = value.trimmed().toLower();
        if (v != QLatin1String("true") && v != QLatin1String("yes") && v != QLatin1String("mandatory"))
            throw Core::ArgumentException(QStringLiteral("Encryption cannot be turned off: \"Encrypt\" must be true or mandatory."),
                                          QStringLiteral("connectionString"));
    } else if (key == QLatin1String("password") || key == QLatin1String("pwd") || key == QLatin1String("userid")
               || key == QLatin1String("uid") || key == QLatin1String("user")) {
        throw Core::ArgumentException(QStringLiteral("Credentials do not belong in the connection string; give them as a SqlCredential."),
                                      QStringLiteral("connectionString"));
    } else {
        throw Core::ArgumentException(QStringLiteral("The connection string keyword \"%1\" is not supported.").arg(keyword.trimmed()),
                                      QStringLiteral("connectionString"));
    }
}

QString SqlConnectionStringBuilder::toString() const
{
    QStringList parts;
    auto add = [&](const char *keyword, const QString &value) {
        parts.append(QString::fromLatin1(keyword) + QLatin1Char('=') + quoted(value));
    };
    auto boolText = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    if (!m_dataSource.isEmpty())
        add("Data Source", m_dataSource);
    if (!m_initialCatalog.isEmpty())
        add("Initial Catalog", m_initialCatalog);
    add("Encrypt", encrypt());
    add("Trust Server Certificate", boolText(m_trustServerCertificate));
    add("Integrated Security", boolText(m_integratedSecurity));
    if (!m_applicationName.isEmpty())
        add("Application Name", m_applicationName);
    add("Connect Timeout", QString::number(m_connectTimeout));
    add("Packet Size", QString::number(m_packetSize));
    return parts.join(QLatin1Char(';'));
}

}
