#include "core/identity/TokenCache.h"

#include "core/Errors.h"
#include "core/ProtectedSecretItem.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/ZeroingJsonStorage.h"

#include <QDateTime>

#include <QCoroFuture>

#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value.hpp>

#include <new>
#include <vector>

namespace Tarnwell::Core::Identity {

namespace {

// A token with less time left than this is refreshed rather than handed out.
constexpr qint64 FreshnessMarginSeconds = 5 * 60;

const QString UnreadableText = QStringLiteral("The saved sign-in could not be read from the system's secure store.");
const QString UnwritableText = QStringLiteral("The sign-in could not be kept in the system's secure store.");

std::string_view memberName(const QByteArray &utf8)
{
    return {utf8.constData(), std::size_t(utf8.size())};
}

// The item's dictionary; a damaged one counts as empty, since it only holds what a new
// sign-in can bring back.
boost::json::object readDictionary(ProtectedSecretItem &item)
{
    const SecretText bytes = item.Read();
    boost::json::object empty(ZeroingJsonStorage());
    if (bytes.isEmpty())
        return empty;
    boost::json::parser parser(ZeroingJsonStorage());
    parser.reset(ZeroingJsonStorage());
    boost::system::error_code error;
    parser.write(bytes.reveal().data(), bytes.size(), error);
    if (error)
        return empty;
    boost::json::value document = parser.release();
    if (!document.is_object())
        return empty;
    for (const auto &member : document.get_object())
        if (!member.value().is_string())
            return empty;
    return std::move(document.get_object());
}

SecretText serialised(const boost::json::object &dictionary)
{
    boost::json::serializer serializer;
    serializer.reset(&dictionary);
    std::vector<char> text;
    char chunk[512];
    while (!serializer.done()) {
        const boost::json::string_view part = serializer.read(chunk, sizeof chunk);
        text.insert(text.end(), part.begin(), part.end());
    }
    SecretText result(std::string_view(text.data(), text.size()));
    secureZero(chunk, sizeof chunk);
    secureZero(text.data(), text.size());
    return result;
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledException &) {
        return true;
    } catch (...) {
        return false;
    }
}

}

std::shared_ptr<TokenCache> TokenCache::Named(const QString &name)
{
    static std::mutex guard;
    // Never destroyed: a credential may still run while static objects are torn down.
    static auto *caches = new std::map<QString, std::shared_ptr<TokenCache>>();
    std::lock_guard lock(guard);
    std::shared_ptr<TokenCache> &cache = (*caches)[name];
    if (!cache)
        cache.reset(new TokenCache(name));
    return cache;
}

TokenCache::TokenCache(QString name)
    : m_name(std::move(name))
{
    try {
        m_item = OpenTokenCacheItem(m_name);
        if (!m_item)
            throw InvalidOperationException(QStringLiteral("No secure store is available on this system."));
    } catch (...) {
        m_itemFailure = std::current_exception();
    }
}

TokenCache::~TokenCache() = default;

bool TokenCache::IsFresh(const AccessToken &token)
{
    return token.ExpiresOn.isValid() &&
           QDateTime::currentDateTimeUtc().secsTo(token.ExpiresOn) > FreshnessMarginSeconds;
}

void TokenCache::KeepAccessToken(const QString &key, const AccessToken &token)
{
    QMutexLocker lock(&m_memoryLock);
    m_tokens.insert_or_assign(key, token);
}

QCoro::Task<AccessToken> TokenCache::GetOrRefreshAsync(QString key, Refresh refresh, std::stop_token token)
{
    const std::shared_ptr<TokenCache> self = shared_from_this();
    for (;;) {
        if (token.stop_requested())
            throw OperationCanceledException(QStringLiteral("The token request was cancelled."));

        std::shared_ptr<Flight> flight;
        bool leading = false;
        std::optional<AccessToken> kept;
        {
            QMutexLocker lock(&m_memoryLock);
            if (const auto found = m_tokens.find(key); found != m_tokens.end() && IsFresh(found->second)) {
                kept = found->second;
            } else {
                std::shared_ptr<Flight> &slot = m_flights[key];
                if (!slot) {
                    slot = std::make_shared<Flight>();
                    slot->done.start();
                    leading = true;
                }
                flight = slot;
            }
        }
        // Copies: QCoro's promise moves from any non-const lvalue given to co_return.
        if (kept)
            co_return AccessToken(*kept);

        if (leading) {
            try {
                flight->token = co_await refresh();
            } catch (...) {
                flight->error = std::current_exception();
            }
            {
                QMutexLocker lock(&m_memoryLock);
                m_flights.erase(key);
                if (flight->token)
                    m_tokens.insert_or_assign(key, *flight->token);
            }
            flight->done.finish();
            if (flight->error)
                std::rethrow_exception(flight->error);
            co_return AccessToken(*flight->token);
        }

        const QFuture<void> landed = flight->done.future();
        co_await landed;
        if (flight->token)
            co_return AccessToken(*flight->token);
        // The caller that refreshed was stopped, this one was not: try again.
        if (isCancellation(flight->error) && !token.stop_requested())
            continue;
        std::rethrow_exception(flight->error);
    }
}

QCoro::Task<AccessToken> TokenCache::OneAtATimeAsync(QString accountKey, Refresh work, std::stop_token token)
{
    const std::shared_ptr<TokenCache> self = shared_from_this();
    auto mine = std::make_shared<QPromise<void>>();
    mine->start();
    std::shared_ptr<QPromise<void>> before;
    {
        QMutexLocker lock(&m_memoryLock);
        std::shared_ptr<QPromise<void>> &last = m_accountTurns[accountKey];
        before = std::exchange(last, mine);
    }
    // Lets the next in line go however this turn ends, thrown or stopped included.
    struct TurnEnd {
        TokenCache *cache;
        QString account;
        std::shared_ptr<QPromise<void>> turn;
        ~TurnEnd()
        {
            {
                QMutexLocker lock(&cache->m_memoryLock);
                const auto found = cache->m_accountTurns.find(account);
                if (found != cache->m_accountTurns.end() && found->second == turn)
                    cache->m_accountTurns.erase(found);
            }
            turn->finish();
        }
    } end{this, accountKey, mine};

    if (before) {
        const QFuture<void> previous = before->future();
        co_await previous;
    }
    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The token request was cancelled."));
    co_return co_await work();
}

std::optional<SecretText> TokenCache::ReadRefreshToken(const QString &accountKey)
{
    try {
        if (const std::lock_guard lock(m_itemLock); m_unsaved.count(accountKey))
            return m_unsaved.at(accountKey);
        if (m_itemFailure)
            std::rethrow_exception(m_itemFailure);
        std::lock_guard lock(m_itemLock);
        const boost::json::object dictionary = readDictionary(*m_item);
        const QByteArray name = accountKey.toUtf8();
        if (const boost::json::value *found = dictionary.if_contains(memberName(name)))
            return SecretText(std::string_view(found->get_string()));
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        throw TokenCachePersistenceException(UnreadableText, std::current_exception());
    }
}

void TokenCache::WriteRefreshToken(const QString &accountKey, const SecretText &refreshToken)
{
    try {
        if (m_itemFailure)
            std::rethrow_exception(m_itemFailure);
        std::lock_guard lock(m_itemLock);
        boost::json::object dictionary = readDictionary(*m_item);
        const QByteArray name = accountKey.toUtf8();
        dictionary[memberName(name)] = boost::json::string_view(refreshToken.reveal());
        m_item->Write(serialised(dictionary));
        m_unsaved.erase(accountKey);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        {
            std::lock_guard lock(m_itemLock);
            m_unsaved.insert_or_assign(accountKey, refreshToken);
        }
        throw TokenCachePersistenceException(UnwritableText, std::current_exception());
    }
}

}
