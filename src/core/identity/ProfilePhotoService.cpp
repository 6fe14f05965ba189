#include "core/identity/ProfilePhotoService.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/http/BoundedGet.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Tarnwell::Core::Identity {

namespace {

bool IsLoopbackHost(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QUrl CheckedGraphAddress(const QString &text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl address(trimmed, QUrl::StrictMode);
    const bool secure = address.scheme() == QLatin1String("https");
    const bool local = address.scheme() == QLatin1String("http") && IsLoopbackHost(address.host());
    if (!address.isValid() || address.isRelative() || address.host().isEmpty() || !(secure || local)
        || address.hasQuery() || address.hasFragment())
        throw ArgumentException(QStringLiteral("The Microsoft Graph address must be an https:// address."),
                                QStringLiteral("graphAddress"));
    return address;
}

enum class Outcome { Photo, NotFound, Nothing };

struct Fetched {
    Outcome outcome = Outcome::Nothing;
    QByteArray photo;
};

QCoro::Task<Fetched> FetchAsync(QNetworkAccessManager &client, QUrl address, QByteArray authorization,
                                std::chrono::milliseconds timeout, std::stop_token token)
{
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", authorization);
    Http::BoundedGetOptions options;
    options.MaxBodyBytes = ProfilePhotoService::MaxPhotoBytes;
    options.Timeout = timeout;
    options.StoppedText = QStringLiteral("The profile photo request was stopped.");
    Http::BoundedGetResult got = co_await Http::BoundedGet::SendAsync(client, std::move(request), std::move(options), token);

    if (got.TimedOut || got.TooLarge)
        co_return Fetched{};
    if (got.StatusCode == 404)
        co_return Fetched{Outcome::NotFound, {}};
    if (!got.IsSuccessStatusCode() || got.Error != QNetworkReply::NoError || got.Body.isEmpty())
        co_return Fetched{};
    co_return Fetched{Outcome::Photo, std::move(got.Body)};
}

}

const QStringList ProfilePhotoService::PhotoPaths = {
    QStringLiteral("/v1.0/me/photos/48x48/$value"),
    QStringLiteral("/v1.0/me/photo/$value"),
};

ProfilePhotoService::ProfilePhotoService(const std::optional<QString> &graphAddress, std::chrono::milliseconds timeout)
    : m_graph(CheckedGraphAddress(graphAddress.value_or(QString::fromUtf8(Config::GraphUrl))))
    , m_timeout(timeout)
    , m_client(std::make_unique<QNetworkAccessManager>())
{
}

ProfilePhotoService::~ProfilePhotoService() = default;

QCoro::Task<std::optional<QByteArray>> ProfilePhotoService::GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                                            std::optional<QString> tenantId,
                                                                            std::stop_token token)
{
    const QString graph = m_graph.toString();
    QByteArray authorization;
    try {
        if (!credential)
            co_return std::nullopt;
        TokenRequestContext context;
        context.Scopes = {graph + QStringLiteral("/.default")};
        context.TenantId = std::move(tenantId);
        const AccessToken accessToken = co_await credential->GetTokenAsync(std::move(context), token);
        authorization = "Bearer " + QByteArray(accessToken.Token.reveal().data(), qsizetype(accessToken.Token.size()));

        for (const QString &path : PhotoPaths) {
            const Fetched fetched =
                co_await FetchAsync(*m_client, QUrl(graph + path, QUrl::StrictMode), authorization, m_timeout, token);
            if (fetched.outcome == Outcome::NotFound)
                continue;
            if (fetched.outcome == Outcome::Photo)
                co_return fetched.photo;
            co_return std::nullopt;
        }
    } catch (const OperationCanceledException &) {
        if (token.stop_requested())
            throw;
    } catch (...) {
        // The photo is a decoration: every other failure only means no photo.
    }
    co_return std::nullopt;
}

}
