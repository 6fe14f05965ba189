#pragma once

#include "core/Errors.h"
#include "core/SecretText.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;

// The program's HTTP client and its records.

namespace Tarnwell::Core::Http {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request. Headers that carry a credential (a bearer token, an API key) go into
// SecretHeaders: their values stay in zeroed-on-release memory until the send, and a
// request that has any is never redirected to another origin.
struct HttpRequest {
    QByteArray Method = "GET";
    QUrl Url;
    HttpHeaders Headers;
    QList<std::pair<QByteArray, SecretText>> SecretHeaders;
    QByteArray Body;

    void SetHeader(const QByteArray &name, const QByteArray &value);
    void SetSecretHeader(const QByteArray &name, const SecretText &value);
    // "Authorization: Bearer <token>" as a secret header.
    void SetBearerToken(const SecretText &token);
    // Whether a redirect to another origin could hand a credential to a stranger: a
    // secret header, or a plain header that is known to carry one.
    bool CarriesCredentials() const;
};

// One answer, always with its whole body.
struct HttpResponse {
    int StatusCode = 0;
    QByteArray ReasonPhrase;
    HttpHeaders Headers;
    QByteArray Body;
    // The address that answered (differs from the request's after a redirect).
    QUrl Url;

    bool IsSuccessStatusCode() const { return StatusCode >= 200 && StatusCode <= 299; }
    // The first header of that name, compared without regard to letter case.
    std::optional<QByteArray> Header(QByteArrayView name) const;
};

// The request could not be completed (no connection, TLS refused, the connection
// dropped before the whole answer arrived, too many redirects); or, when a caller
// raises it over an answer it refuses, the answer's status code.
class HttpRequestException : public Exception
{
public:
    explicit HttpRequestException(QString message, std::optional<int> statusCode = std::nullopt,
                                  std::exception_ptr inner = nullptr);
    std::optional<int> StatusCode() const noexcept { return m_statusCode; }
    QString typeName() const override { return QStringLiteral("Tarnwell::Core::Http::HttpRequestException"); }

private:
    std::optional<int> m_statusCode;
};

// A long-lived HTTP client with a limit on the whole exchange (from sending until the
// last byte of the answer has been read). A send ends with:
// - the answer, whatever its status code (a non-2xx status is not an error here);
// - TimeoutException when the limit runs out first;
// - OperationCanceledException when the caller's stop token is triggered (this wins
//   over every other outcome but a complete answer);
// - HttpRequestException for every other failure.
//
// Redirects are followed to the same or a safer scheme; a request that carries
// credentials (HttpRequest::CarriesCredentials) only to the same origin, and a redirect
// to elsewhere then comes back as the redirect answer itself.
//
// Threads: the send runs in the calling thread, which must run a Qt event loop (the UI
// thread, a QThread in exec(), or QCoro::waitFor). A client keeps one
// QNetworkAccessManager for each thread that sends through it, made on that thread's
// first send, so connections are reused within a client and never shared between
// clients (whose TLS settings may differ). A thread's manager goes when the thread
// finishes, the main thread's at the latest with the application object, and all of
// them when the client goes. One client may be used from many threads at once; it must
// outlive every send in progress.
class HttpClient
{
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{std::chrono::seconds(100)};

    // A zero or negative time-out means no limit. The TLS settings are for tests that
    // trust their own certificate authority; the program itself leaves them unset.
    explicit HttpClient(std::chrono::milliseconds timeout = DefaultTimeout,
                        std::optional<QSslConfiguration> tls = std::nullopt);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    std::chrono::milliseconds Timeout() const noexcept { return m_timeout; }

    // Reads the whole body before it completes. The client must outlive the call.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token token = {}) const;

private:
    struct Managers;
    QNetworkAccessManager &ManagerForThisThread() const;

    const std::chrono::milliseconds m_timeout;
    const std::optional<QSslConfiguration> m_tls;
    const std::shared_ptr<Managers> m_managers;
};

}
