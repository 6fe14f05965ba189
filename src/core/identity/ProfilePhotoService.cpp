#include "core/identity/ProfilePhotoService.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

namespace Tarnwell::Core::Identity {

namespace {

// Qt reads no further from the socket while this much is unread, so a body never
// sits in memory much beyond the photo limit.
constexpr qint64 ReadBufferBytes = 64 * 1024;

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

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

enum class Outcome { Photo, NotFound, Nothing };

struct Fetched {
    Outcome outcome = Outcome::Nothing;
    QByteArray photo;
};

// What the reply's handlers saw while the request ran.
struct ReadState {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
};

bool IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

int StatusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<Fetched> FetchAsync(QNetworkAccessManager &client, QUrl address, QByteArray authorization,
                                std::chrono::milliseconds timeout, std::stop_token token)
{
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", authorization);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(client.get(request));
    QNetworkReply *raw = reply.get();
    raw->setReadBufferSize(ReadBufferBytes);
    auto state = std::make_shared<ReadState>();

    // A declared size above the limit is refused before any body byte is read. Other
    // statuses are left to finish: their bodies are small and capped like any other.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, state] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (IsSuccess(StatusOf(*raw)) && length.isValid() && length.toLongLong() > ProfilePhotoService::MaxPhotoBytes) {
            state->tooLarge = true;
            raw->abort();
        }
    });
    // The limit also holds for a body whose size was not declared.
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, state] {
        if (state->tooLarge)
            return;
        state->body += raw->readAll();
        if (state->body.size() > ProfilePhotoService::MaxPhotoBytes) {
            state->tooLarge = true;
            state->body.clear();
            raw->abort();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, raw, [raw, state] {
        state->timedOut = true;
        raw->abort();
    });
    if (timeout.count() > 0)
        limit.start(timeout);
    {
        // A stop may come from another thread; the reply is only touched on its own.
        std::stop_callback onStop(token, [raw] {
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        co_await raw;
    }
    limit.stop();

    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The profile photo request was stopped."));
    if (state->timedOut || state->tooLarge)
        co_return Fetched{};
    const int status = StatusOf(*raw);
    if (status == 404)
        co_return Fetched{Outcome::NotFound, {}};
    if (!IsSuccess(status) || raw->error() != QNetworkReply::NoError)
        co_return Fetched{};
    state->body += raw->readAll();
    if (state->body.isEmpty() || state->body.size() > ProfilePhotoService::MaxPhotoBytes)
        co_return Fetched{};
    co_return Fetched{Outcome::Photo, std::move(state->body)};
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
