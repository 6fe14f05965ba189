#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace Tarnwell::Testing {

using HttpTestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request as the server received it.
struct HttpTestRequest {
    QByteArray method;
    QByteArray target;   // path and query, as sent on the request line
    HttpTestHeaders headers;
    QByteArray body;
    int connection = 0; // which connection it came on: 1 for the first the server accepted

    // The first header of that name (any letter case), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    QByteArray path() const;  // target up to "?"
    QByteArray query() const; // target after "?", or empty
};

// One piece of a streamed (chunked) answer, sent after waiting `delay`.
struct HttpTestChunk {
    std::chrono::milliseconds delay{0};
    QByteArray data;
};

// What the server does with a request.
struct HttpTestResponse {
    enum class Action {
        Answer,   // send the answer
        Stall,    // read the request and never answer; the connection stays open
        Close,    // read the request and close the connection without answering
        Truncate, // announce the whole body (or start the chunks) but close before its end:
                  // half the body, or every chunk but without the closing empty chunk
    };

    int status = 200;
    // Nothing gives the standard phrase for the status; an empty text sends none.
    std::optional<QByteArray> reason;
    HttpTestHeaders headers;
    QByteArray body;
    // When not empty, the answer uses chunked transfer and `body` is ignored.
    QList<HttpTestChunk> chunks;
    // Waits this long after the whole request has arrived before answering.
    std::chrono::milliseconds delay{0};
    Action action = Action::Answer;

    static HttpTestResponse text(int status, QByteArray body,
                                 QByteArray contentType = "text/plain; charset=utf-8");
    static HttpTestResponse json(int status, QByteArray body);
    static HttpTestResponse redirect(int status, QByteArray location);
    // Server-sent events: status 200, "text/event-stream", one chunk per piece.
    static HttpTestResponse events(QList<HttpTestChunk> chunks);
    static HttpTestResponse stall();
    static HttpTestResponse close();

    HttpTestResponse withHeader(QByteArray name, QByteArray value) const;
    HttpTestResponse withDelay(std::chrono::milliseconds wait) const;
    HttpTestResponse withReason(QByteArray phrase) const;
    HttpTestResponse truncated() const;
    // The body sent chunked, in pieces of this many bytes, cutting lines, events and
    // characters anywhere, as a slow network delivers it.
    HttpTestResponse inPieces(qsizetype pieceBytes) const;

private:
    HttpTestResponse withAction(Action what) const;
};

// A loopback HTTP/1.1 server for tests, on 127.0.0.1 and a port the system picks.
// It runs in a thread of its own, so a test may await a client coroutine (for example
// with QCoro::waitFor) in its own thread without ever blocking the server.
//
//   HttpTestServer server;
//   server.on("POST", "/providers/x", HttpTestResponse::json(200, R"({"data":[]})"));
//   ... send to server.url("/providers/x?api-version=1") ...
//   QCOMPARE(server.requests().at(0).body, expected);
//
// Routes match the method and the path without its query. A route answers first with
// its one-shot answers (`once`, in the order given), then with its standing answer
// (`on`); a request nobody expects gets 404. Handlers run on the server's thread.
// Connections are kept alive between requests unless the client asks otherwise.
// Request bodies are read by Content-Length.
//
// With a certificate the server speaks TLS only (HTTPS); a client trusts it with
// trusting(the test authority's PEM). TestCertificates (support/tls) makes both.
class HttpTestServer
{
public:
    using Handler = std::function<HttpTestResponse(const HttpTestRequest &)>;

    HttpTestServer();
    // HTTPS only, presenting this certificate (PEM, optionally followed by its chain)
    // with its private key (PEM), such as a TestCertificate's.
    HttpTestServer(const QByteArray &certificatePem, const QByteArray &keyPem);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    quint16 port() const { return m_port; }
    bool isTls() const { return m_tls; }
    // "http://127.0.0.1:<port>" (or https) followed by the path and query given.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    void on(const QByteArray &method, const QByteArray &path, HttpTestResponse response);
    void on(const QByteArray &method, const QByteArray &path, Handler handler);
    void once(const QByteArray &method, const QByteArray &path, HttpTestResponse response);

    QList<HttpTestRequest> requests() const;
    // The paths asked for, in order; a repeat in a row counts once, since Qt sends a
    // request again by itself when a connection closes before any answer.
    QList<QByteArray> pathsAsked() const;
    // Connections accepted so far.
    int connectionCount() const;
    // Runs the calling thread's events until `count` requests have arrived, or the time is up.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Client TLS settings that trust exactly the given authority certificate (PEM).
    static QSslConfiguration trusting(const QByteArray &authorityPem);

    // Server side; public for the implementation's helpers.
    struct Route {
        std::deque<HttpTestResponse> once;
        Handler standing;
    };
    struct State {
        mutable QMutex mutex;
        std::map<std::pair<QByteArray, QByteArray>, Route> routes;
        QList<HttpTestRequest> requests;
        int connections = 0;
    };

private:
    void start(std::optional<std::pair<QByteArray, QByteArray>> tls);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    QThread m_thread;
    QObject *m_home = nullptr;
    QObject *m_listener = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};

}
