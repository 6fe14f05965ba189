#pragma once

#include "core/ISecretStore.h"
#include "core/SecretText.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <shared_mutex>

namespace Tarnwell::Sql {

// The process's memory of SQL-login passwords, backed by the OS secret store. A password
// given or read from the store stays in memory until the process ends or Forget drops it,
// so the user is asked at most once per server and login.
//
// Safe from any thread at once: connection openings read it and drop refused passwords
// while the UI thread adds the password dialog's answers. The memory has its own lock; the
// secret store is called outside it and serialises its own callers.
class SqlPasswords
{
public:
    explicit SqlPasswords(std::shared_ptr<Core::ISecretStore> store);
    SqlPasswords(const SqlPasswords &) = delete;
    SqlPasswords &operator=(const SqlPasswords &) = delete;

    // The process's one instance, over an OS secret store in its default place; made on first use.
    static SqlPasswords &Shared();

    // Keeps the password for the rest of the process; with remember, also in the secret
    // store, else takes any stored copy out. Throws ArgumentException for an empty password
    // or a blank server or user name, and InvalidOperationException (the password still
    // kept in memory) when remember is set and the store cannot be reached.
    void Set(const QString &server, const QString &userName, const Core::SecretText &password, bool remember);
    // From memory, else from the secret store (then kept in memory); nothing when neither has it.
    std::optional<Core::SecretText> Get(const QString &server, const QString &userName);
    // Drops the password from memory and from the secret store.
    void Forget(const QString &server, const QString &userName);

    // "sql-login|<server>|<user name>", both trimmed and lower case, so spellings that differ
    // only in blanks or letter case share one password.
    static QString Key(const QString &server, const QString &userName);

    // The sentence of the error Set throws when the store cannot keep the password.
    static QString CannotRememberMessage();

private:
    const std::shared_ptr<Core::ISecretStore> m_store;
    mutable std::shared_mutex m_lock;
    QHash<QString, Core::SecretText> m_passwords;
};

}
