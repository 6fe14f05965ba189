#include "core/http/HttpClient.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <array>
#include <memory>

namespace Tarnwell::Core::Http {

namespace {

// Plain headers that carry a credential when a caller puts one there anyway.
constexpr std::array CredentialHeaders{
    QByteArrayView("Authorization"), QByteArrayView("Proxy-Authorization"), QByteArrayView("Cookie"),
    QByteArrayView("x-api-key"),     QByteArrayView("api-key"),             QByteArrayView("Ocp-Apim-Subscription-Key"),
};

constexpr std::array BodyMethods{QByteArrayView("POST"), QByteArrayView("PUT"), QByteArrayView("PATCH")};

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString hostOf(const QUrl &url)
{
    QString host = url.host();
    return host.isEmpty() ? url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo) : host;
}

QString limitText(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000) +
               (limit.count() == 1000 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    return QString::number(limit.count()) + QStringLiteral(" ms");
}

// Qt marks an answer with an HTTP error status as a reply error; these are the errors
// it uses for statuses, as opposed to a transfer that failed.
bool isStatusError(QNetworkReply::NetworkError error, int status)
{
    const int code = int(error);
    if (error == QNetworkReply::NoError)
        return true;
    if (error == QNetworkReply::ProxyAuthenticationRequiredError)
        return status == 407;
    // Refused cross-origin redirect: the redirect answer itself is the outcome.
    if (error == QNetworkReply::InsecureRedirectError)
        return status >= 300 && status <= 399;
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

// Qt's error texts sometimes quote the whole address; the query may hold a key.
QString failureText(const QNetworkReply &reply, const QUrl &url)
{
    QString text = reply.errorString().trimmed();
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, hostOf(url));
    if (text.isEmpty())
        text = QStringLiteral("Unknown network error");
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

}

void HttpRequest::SetHeader(const QByteArray &name, const QByteArray &value)
{
    Headers.removeIf([&](const auto &header) { return sameName(header.first, name); });
    Headers.append({name, value});
}

void HttpRequest::SetSecretHeader(const QByteArray &name, const SecretText &value)
{
    SecretHeaders.removeIf([&](const auto &header) { return sameName(header.first, name); });
    SecretHeaders.append({name, value});
}

void HttpRequest::SetBearerToken(const SecretText &token)
{
    QByteArray value;
    // Reserved up front, so no copy of the token is left behind by a reallocation.
    value.reserve(qsizetype(7 + token.size()));
    value.append("Bearer ");
    value.append(token.reveal().data(), qsizetype(token.reveal().size()));
    SetSecretHeader("Authorization", SecretText(std::string_view(value.constData(), size_t(value.size()))));
    secureZero(value.data(), size_t(value.size()));
}

bool HttpRequest::CarriesCredentials() const
{
    if (!SecretHeaders.isEmpty() || !Url.userInfo().isEmpty())
        return true;
    for (const auto &header : Headers)
        for (QByteArrayView name : CredentialHeaders)
            if (sameName(header.first, name))
                return true;
    return false;
}

std::optional<QByteArray> HttpResponse::Header(QByteArrayView name) const
{
    for (const auto &header : Headers)
        if (sameName(header.first, name))
            return header.second;
    return std::nullopt;
}

HttpRequestException::HttpRequestException(QString message, std::optional<int> statusCode, std::exception_ptr inner)
    : Exception(std::move(message), std::move(inner)), m_statusCode(statusCode)
{
}

// The managers of one client, by thread. Guarded pointers, because the main thread's
// manager belongs to the application object and may go with it first.
struct HttpClient::Managers {
    QMutex mutex;
    QHash<QThread *, QPointer<QNetworkAccessManager>> byThread;

    ~Managers()
    {
        // Each is deleted in its own thread: at once in this one, so its connections are
        // closed before the process can end; another thread processes it when it next can.
        for (const QPointer<QNetworkAccessManager> &manager : std::as_const(byThread)) {
            if (!manager)
                continue;
            if (manager->thread() == QThread::currentThread())
                delete manager.data();
            else
                manager->deleteLater();
        }
    }
};

HttpClient::HttpClient(std::chrono::milliseconds timeout, std::optional<QSslConfiguration> tls)
    : m_timeout(timeout), m_tls(std::move(tls)), m_managers(std::make_shared<Managers>())
{
}

HttpClient::~HttpClient() = default;

QNetworkAccessManager &HttpClient::ManagerForThisThread() const
{
    QThread *const thread = QThread::currentThread();
    QMutexLocker lock(&m_managers->mutex);
    if (QNetworkAccessManager *found = m_managers->byThread.value(thread))
        return *found;
    auto *made = new QNetworkAccessManager;
    made->setAutoDeleteReplies(false);
    QCoreApplication *application = QCoreApplication::instance();
    if (application && application->thread() == thread) {
        made->setParent(application);
    } else {
        // Runs in the finishing thread, which then processes the deferred delete.
        const std::weak_ptr<Managers> managers = m_managers;
        QObject::connect(
            thread, &QThread::finished, made,
            [managers, thread, made] {
                if (const std::shared_ptr<Managers> alive = managers.lock()) {
                    QMutexLocker lock(&alive->mutex);
                    alive->byThread.remove(thread);
                }
                made->deleteLater();
            },
            Qt::DirectConnection);
    }
    m_managers->byThread.insert(thread, made);
    return *made;
}

QCoro::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request, std::stop_token token) const
{
    // Everything from the client is copied before the first suspension.
    const std::chrono::milliseconds limit = m_timeout;
    QNetworkRequest message(request.Url);
    if (m_tls)
        message.setSslConfiguration(*m_tls);

    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The request was cancelled."));

    for (const auto &[name, value] : request.Headers)
        message.setRawHeader(name, value);
    for (const auto &[name, value] : request.SecretHeaders)
        message.setRawHeader(name, QByteArray(value.reveal().data(), qsizetype(value.reveal().size())));
    // A body can hold a secret too (an authorization code, a refresh token in a form),
    // and a 307/308 would post it again to wherever the server points.
    const bool sameOriginOnly = request.CarriesCredentials() || !request.Body.isEmpty();
    message.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         sameOriginOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                        : QNetworkRequest::NoLessSafeRedirectPolicy);

    // A GET with an empty upload would go out with "Content-Length: 0"; methods that
    // normally carry a body keep it, as some servers insist on a length.
    const QByteArray verb = request.Method.toUpper();
    const bool upload = !request.Body.isEmpty() ||
                        std::find(BodyMethods.begin(), BodyMethods.end(), QByteArrayView(verb)) != BodyMethods.end();
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        upload ? ManagerForThisThread().sendCustomRequest(message, request.Method, request.Body)
               : ManagerForThisThread().sendCustomRequest(message, request.Method));
    QNetworkReply *const pending = reply.get();

    // Aborts are queued, so the coroutine never resumes inside a timer's or another
    // thread's call stack.
    bool timedOut = false;
    QTimer deadline;
    if (limit.count() > 0) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, pending, [&timedOut, pending] {
            timedOut = true;
            QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        deadline.start(limit);
    }
    // May run on whichever thread asks to stop; it only posts to the reply's thread.
    // Destroyed before the reply, and a posted abort dies with the reply.
    std::stop_callback onCancel(token, [pending] {
        QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    co_await pending;
    deadline.stop();

    const QNetworkReply::NetworkError error = pending->error();
    const QVariant statusAttribute = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const bool answered = statusAttribute.isValid() && isStatusError(error, status);

    if (!answered || error == QNetworkReply::OperationCanceledError) {
        if (token.stop_requested())
            throw OperationCanceledException(QStringLiteral("The request was cancelled."));
        if (timedOut)
            throw TimeoutException(QStringLiteral("The request to ") + hostOf(request.Url) + QStringLiteral(" took longer than ") +
                                   limitText(limit) + QStringLiteral("."));
        throw HttpRequestException(QStringLiteral("The request to ") + hostOf(request.Url) + QStringLiteral(" failed: ") +
                                   failureText(*pending, request.Url));
    }

    HttpResponse response;
    response.StatusCode = status;
    response.ReasonPhrase = pending->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &header : pending->rawHeaderPairs())
        response.Headers.append({header.first, header.second});
    response.Body = pending->readAll();
    response.Url = pending->url();
    co_return response;
}

}
