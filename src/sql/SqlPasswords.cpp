#include "sql/SqlPasswords.h"

#include "core/Errors.h"
#include "core/OsSecretStore.h"
#include "core/SecureStoreUnavailableException.h"

#include <mutex>
#include <utility>

namespace Tarnwell::Sql {

namespace {

const QString KeyPrefix = QStringLiteral("sql-login");

}

SqlPasswords::SqlPasswords(std::shared_ptr<Core::ISecretStore> store)
    : m_store(std::move(store))
{
    if (!m_store)
        throw Core::ArgumentException(QStringLiteral("A secret store is required."), QStringLiteral("store"));
}

SqlPasswords &SqlPasswords::Shared()
{
    // Never destroyed: connection openings on other threads may still use it while the
    // process exits.
    static SqlPasswords *const shared = new SqlPasswords(std::make_shared<Core::OsSecretStore>());
    return *shared;
}

QString SqlPasswords::CannotRememberMessage()
{
    return QStringLiteral("Tarnwell keeps the password until it closes, but cannot remember it: the system's secure "
                          "store cannot be reached. On Linux, install and unlock a keyring such as gnome-keyring.");
}

QString SqlPasswords::Key(const QString &server, const QString &userName)
{
    const QString trimmedServer = server.trimmed();
    if (trimmedServer.isEmpty())
        throw Core::ArgumentException(QStringLiteral("A server name is needed."), QStringLiteral("Server"));
    const QString trimmedUser = userName.trimmed();
    if (trimmedUser.isEmpty())
        throw Core::ArgumentException(QStringLiteral("A user name is needed."), QStringLiteral("UserName"));
    // QString::toLower follows Unicode's own mapping, the same whatever the user's locale.
    return KeyPrefix + QLatin1Char('|') + trimmedServer.toLower() + QLatin1Char('|') + trimmedUser.toLower();
}

void SqlPasswords::Set(const QString &server, const QString &userName, const Core::SecretText &password,
                       bool remember)
{
    if (password.isEmpty())
        throw Core::ArgumentException(QStringLiteral("A password is needed."), QStringLiteral("Password"));
    const QString key = Key(server, userName);
    {
        // In memory first, so it is kept even when the store fails below.
        std::unique_lock lock(m_lock);
        m_passwords.insert(key, password);
    }
    if (!remember) {
        m_store->Remove(key);
        return;
    }
    try {
        m_store->Set(key, password);
    } catch (const Core::SecureStoreUnavailableException &) {
        throw Core::InvalidOperationException(CannotRememberMessage(), std::current_exception());
    }
}

std::optional<Core::SecretText> SqlPasswords::Get(const QString &server, const QString &userName)
{
    const QString key = Key(server, userName);
    {
        std::shared_lock lock(m_lock);
        const auto found = m_passwords.constFind(key);
        if (found != m_passwords.constEnd())
            return *found;
    }
    std::optional<Core::SecretText> stored = m_store->Get(key);
    if (!stored)
        return std::nullopt;
    std::unique_lock lock(m_lock);
    // A password given meanwhile (the dialog's answer) is newer than the stored one.
    const auto kept = m_passwords.constFind(key);
    if (kept != m_passwords.constEnd())
        return *kept;
    m_passwords.insert(key, *stored);
    return stored;
}

void SqlPasswords::Forget(const QString &server, const QString &userName)
{
    const QString key = Key(server, userName);
    {
        std::unique_lock lock(m_lock);
        m_passwords.remove(key);
    }
    m_store->Remove(key);
}

}
