#pragma once

#include "core/SecretText.h"
#include "core/identity/AccessToken.h"

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnwell::Core {
class ProtectedSecretItem;
}

namespace Tarnwell::Core::Identity {

// The sign-in's token cache of one name, shared by every credential of the process:
// - access tokens in memory only, by a key the caller makes (account, tenant, scopes),
//   with at most one refresh per key in flight: callers that arrive meanwhile wait for
//   its outcome instead of asking the sign-in service again;
// - refresh tokens only in the OS secure store, in one item of their own (on Linux a
//   Secret Service item labelled "Tarnwell sign-in tokens"), as a JSON object from
//   account key to refresh token. They are never written to a file or a log.
//
// The secure-store calls block (D-Bus round trips, an unlock prompt): callers make them
// off the UI thread. They throw TokenCachePersistenceException when the store cannot be
// used. Everything here is safe from any thread.
class TokenCache : public std::enable_shared_from_this<TokenCache>
{
public:
    using Refresh = std::function<QCoro::Task<AccessToken>()>;

    // The process's cache of that name, made on first use.
    static std::shared_ptr<TokenCache> Named(const QString &name);
    ~TokenCache();
    TokenCache(const TokenCache &) = delete;
    TokenCache &operator=(const TokenCache &) = delete;

    const QString &Name() const noexcept { return m_name; }

    // The kept access token when it is good for a while yet, else the outcome of
    // `refresh`, which is kept when it succeeds. Only one caller at a time runs
    // `refresh` for a key; the others wait and take its token or its error (a caller
    // whose own request was not stopped tries again when the one that ran was stopped).
    QCoro::Task<AccessToken> GetOrRefreshAsync(QString key, Refresh refresh, std::stop_token token);
    // Runs `work` once every earlier work for the same account has ended, in the order
    // the calls came. A caller stopped while it waits throws OperationCanceledException
    // without running its work.
    QCoro::Task<AccessToken> OneAtATimeAsync(QString accountKey, Refresh work, std::stop_token token);
    // Keeps an access token obtained another way (the interactive sign-in).
    void KeepAccessToken(const QString &key, const AccessToken &token);
    // Whether a kept token is still worth handing out (more than five minutes left).
    static bool IsFresh(const AccessToken &token);

    // Blocking. The refresh token kept for an account, or nothing.
    std::optional<SecretText> ReadRefreshToken(const QString &accountKey);
    // Blocking. Keeps or replaces the account's refresh token. When the store refuses
    // it, the token is still kept in memory for this process (the one it replaces may
    // already be spent), and the error is thrown.
    void WriteRefreshToken(const QString &accountKey, const SecretText &refreshToken);

private:
    struct Flight {
        QPromise<void> done;
        std::optional<AccessToken> token;
        std::exception_ptr error;
    };

    explicit TokenCache(QString name);

    const QString m_name;
    QMutex m_memoryLock;
    std::map<QString, AccessToken> m_tokens;
    std::map<QString, std::shared_ptr<Flight>> m_flights;
    // The last in line for each account; each waits for the one before it.
    std::map<QString, std::shared_ptr<QPromise<void>>> m_accountTurns;

    // Serialises the read-modify-write of the secure-store item within the process.
    std::mutex m_itemLock;
    std::unique_ptr<ProtectedSecretItem> m_item;
    std::exception_ptr m_itemFailure;
    // Refresh tokens the store would not take, by account.
    std::map<QString, SecretText> m_unsaved;
};

// The OS secure-store item that holds the refresh tokens of the cache of that name;
// nothing where the platform has no secure store. Describes the item only.
std::unique_ptr<ProtectedSecretItem> OpenTokenCacheItem(const QString &cacheName);

}
