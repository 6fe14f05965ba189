#pragma once

#include "core/identity/AccessToken.h"
#include "core/identity/TokenCredential.h"
#include "core/resources/IResourceGraphService.h"
#include "sql/ISqlService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlTarget.h"
#include "sql/tds/IntegratedAuthenticator.h"
#include "sql/tds/SqlConnectionStringBuilder.h"
#include "sql/tds/SqlCredential.h"

#include <QString>

#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace Tarnwell::Sql {

// Opens SQL Server connections for targets: the fixed connection settings and the three
// sign-ins (an Entra access token from the credential, Windows integrated sign-in, a SQL
// login with its password from the password memory). Made for each run, listing and
// connection test; it keeps no connection between calls and, apart from the password
// memory, no state that calls share, so several threads may open connections at once.
// A SQL login's password is masked in every text an opening logs or throws, wherever the
// server quotes it.
class SqlService : public ISqlService
{
public:
    static constexpr int ConnectTimeoutSeconds = 60;
    static constexpr auto ApplicationName = "Tarnwell";

    // Makes the Windows integrated sign-in of one connection; none when this computer has none.
    using IntegratedSignIn = std::function<std::shared_ptr<Tds::IntegratedAuthenticator>()>;

    // The credential may be none (no target of the run signs in with Entra). The password
    // memory must outlive the service.
    SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords &passwords);
    // Makes the Resource Graph client of the Azure listing from the credential.
    using ResourceGraphFactory = std::function<std::unique_ptr<Core::Resources::IResourceGraphService>(
        std::shared_ptr<Core::Identity::TokenCredential>)>;
    // As above, with the Azure listing's Resource Graph client made by the factory instead
    // of over Resource Manager's build address (tests point it at a loopback server).
    SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords &passwords,
               ResourceGraphFactory makeResourceGraph);

    QCoro::Task<std::unique_ptr<Tds::SqlConnection>> OpenAsync(SqlTarget target, std::stop_token token) override;
    QCoro::Task<QList<SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                               std::stop_token token) override;
    QCoro::Task<QStringList> GetServerDatabasesAsync(SqlTarget target, std::stop_token token) override;
    QCoro::Task<SqlConnectionReport> TestAsync(SqlTarget target, std::stop_token token) override;

    // The server name in an Azure resource id: what follows "/servers/" (any letter case)
    // up to the next "/"; empty when there is none.
    static QString ServerNameFromId(const QString &id);
    // The row's member of exactly that name when it is a JSON string; else empty.
    static QString GetText(const boost::json::value &row, std::string_view key);

    // The client's settings for the target: server and database trimmed, encryption
    // mandatory, certificate trust as the target says, integrated security only for
    // Windows, the application name and the connect time-out; never a user or password.
    static Tds::SqlConnectionStringBuilder BuildConnectionString(const SqlTarget &target);
    // The SQL login's name and password; SqlPasswordRequiredException when no password is known.
    Tds::SqlCredential CreateLoginCredential(const SqlTarget &target) const;
    // The credential given at construction; InvalidOperationException when there is none.
    std::shared_ptr<Core::Identity::TokenCredential> GetCredential() const;
    // A token for "<resource without trailing slashes>/.default" in the authority's tenant.
    static QCoro::Task<Core::Identity::AccessToken> GetAccessTokenAsync(
        std::shared_ptr<Core::Identity::TokenCredential> credential, QString resource, QString authority,
        std::stop_token token);
    // The tenant named by the authority's first path piece; none for "common",
    // "organizations", an empty path or text that is not an absolute URI.
    static std::optional<QString> TenantFromAuthority(const std::optional<QString> &authority);
    // "<database> on <server> with <sign-in>[, trusting its certificate]", for log lines;
    // names no user and no password.
    static QString Describe(const SqlTarget &target);

    // The process-wide maker of Windows integrated sign-ins, set once at start-up where the
    // platform has one. Without it a Windows target fails to open with the client's
    // sentence that integrated sign-in is not available on this computer.
    static void UseIntegratedSignIn(IntegratedSignIn signIn);

private:
    static IntegratedSignIn CurrentIntegratedSignIn();

    const std::shared_ptr<Core::Identity::TokenCredential> m_credential;
    SqlPasswords &m_passwords;
    ResourceGraphFactory m_makeResourceGraph;
    // Made by the first Azure listing and kept for the later ones.
    std::unique_ptr<Core::Resources::IResourceGraphService> m_resourceGraph;
};

}
