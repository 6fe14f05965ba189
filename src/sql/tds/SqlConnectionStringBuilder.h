#pragma once

#include <QString>

namespace Tarnwell::Sql::Tds {

// The connection settings as keywords: "Data Source", "Initial Catalog", "Encrypt",
// "Trust Server Certificate", "Integrated Security", "Application Name", "Connect Timeout"
// and "Packet Size". Encryption is always on: "Encrypt" accepts only true, yes or mandatory.
// Credentials never go into the text; a SQL login's password travels in a SqlCredential.
class SqlConnectionStringBuilder
{
public:
    static constexpr int DefaultConnectTimeoutSeconds = 15;
    static constexpr int DefaultPacketSize = 8000;

    SqlConnectionStringBuilder() = default;
    // Reads "keyword=value;..." (values may be quoted with " or '). Unknown keywords, user
    // names and passwords, and turning encryption off throw ArgumentException.
    explicit SqlConnectionStringBuilder(const QString &connectionString);

    QString dataSource() const { return m_dataSource; }
    void setDataSource(const QString &value) { m_dataSource = value; }
    QString initialCatalog() const { return m_initialCatalog; }
    void setInitialCatalog(const QString &value) { m_initialCatalog = value; }
    bool trustServerCertificate() const { return m_trustServerCertificate; }
    void setTrustServerCertificate(bool value) { m_trustServerCertificate = value; }
    bool integratedSecurity() const { return m_integratedSecurity; }
    void setIntegratedSecurity(bool value) { m_integratedSecurity = value; }
    QString applicationName() const { return m_applicationName; }
    void setApplicationName(const QString &value) { m_applicationName = value; }
    // Seconds for the whole open; 0 means no limit.
    int connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int seconds);
    int packetSize() const { return m_packetSize; }
    void setPacketSize(int bytes);
    // Always "Mandatory".
    QString encrypt() const { return QStringLiteral("Mandatory"); }

    // Sets one keyword (any of the names and synonyms above), as the parser does.
    void set(const QString &keyword, const QString &value);
    // The settings as a connection string, values quoted where needed.
    QString toString() const;

    friend bool operator==(const SqlConnectionStringBuilder &, const SqlConnectionStringBuilder &) = default;

private:
    QString m_dataSource;
    QString m_initialCatalog;
    bool m_trustServerCertificate = false;
    bool m_integratedSecurity = false;
    QString m_applicationName;
    int m_connectTimeout = DefaultConnectTimeoutSeconds;
    int m_packetSize = DefaultPacketSize;
};

}
