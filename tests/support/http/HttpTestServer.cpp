#include "support/http/HttpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace Tarnwell::Testing {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray standardReason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool hasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

// One connection's reading state; lives as long as the lambdas of its socket.
struct Connection {
    QTcpSocket *socket = nullptr;
    int number = 0;
    QByteArray buffer;
    bool busy = false; // a request is being answered (or stalled)
};

class Listener final : public QTcpServer
{
public:
    Listener(std::shared_ptr<HttpTestServer::State> state, std::optional<std::pair<QByteArray, QByteArray>> tls)
        : m_state(std::move(state)), m_tls(std::move(tls))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = nullptr;
        if (m_tls) {
            auto *secure = new QSslSocket(this);
            if (!secure->setSocketDescriptor(descriptor)) {
                delete secure;
                return;
            }
            const QList<QSslCertificate> chain = QSslCertificate::fromData(m_tls->first, QSsl::Pem);
            secure->setLocalCertificateChain(chain);
            QSslKey key(m_tls->second, QSsl::Ec, QSsl::Pem);
            if (key.isNull())
                key = QSslKey(m_tls->second, QSsl::Rsa, QSsl::Pem);
            secure->setPrivateKey(key);
            secure->setPeerVerifyMode(QSslSocket::VerifyNone);
            secure->startServerEncryption();
            socket = secure;
        } else {
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        {
            QMutexLocker lock(&m_state->mutex);
            connection->number = ++m_state->connections;
        }
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] {
            connection->buffer += connection->socket->readAll();
            process(connection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Takes the next complete request off the buffer, if there is one.
    std::optional<HttpTestRequest> take(Connection &connection)
    {
        const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
        HttpTestRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray name = line.left(colon).trimmed();
            QByteArray value = line.mid(colon + 1).trimmed();
            if (sameName(name, "Content-Length"))
                length = value.toLongLong();
            request.headers.append({std::move(name), std::move(value)});
        }
        if (connection.buffer.size() < end + 4 + length)
            return std::nullopt;
        request.body = connection.buffer.mid(end + 4, length);
        request.connection = connection.number;
        connection.buffer.remove(0, end + 4 + length);
        return request;
    }

    HttpTestResponse choose(const HttpTestRequest &request)
    {
        HttpTestServer::Handler handler;
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->requests.append(request);
            auto route = m_state->routes.find({request.method, request.path()});
            if (route != m_state->routes.end()) {
                if (!route->second.once.empty()) {
                    HttpTestResponse response = std::move(route->second.once.front());
                    route->second.once.pop_front();
                    return response;
                }
                handler = route->second.standing;
            }
        }
        if (!handler)
            return HttpTestResponse::text(404, "No answer was set up for " + request.method + " " + request.path());
        return handler(request);
    }

    void process(const std::shared_ptr<Connection> &connection)
    {
        if (connection->busy)
            return;
        std::optional<HttpTestRequest> request = take(*connection);
        if (!request)
            return;
        connection->busy = true;
        const HttpTestResponse response = choose(*request);
        if (response.action == HttpTestResponse::Action::Stall)
            return;
        const bool closeAfter = sameName(request->header("Connection").value_or(QByteArray()), "close");
        const bool head = request->method == "HEAD";
        auto answer = [this, connection, response, closeAfter, head] {
            this->answer(connection, response, closeAfter, head);
        };
        if (response.delay.count() > 0)
            QTimer::singleShot(response.delay, connection->socket, answer);
        else
            answer();
    }

    void answer(const std::shared_ptr<Connection> &connection, const HttpTestResponse &response, bool closeAfter,
                bool head)
    {
        QTcpSocket *socket = connection->socket;
        if (response.action == HttpTestResponse::Action::Close) {
            socket->abort();
            return;
        }
        const bool chunked = !response.chunks.isEmpty();
        const bool truncate = response.action == HttpTestResponse::Action::Truncate;
        QByteArray head_ = "HTTP/1.1 " + QByteArray::number(response.status);
        const QByteArray reason = response.reason.value_or(standardReason(response.status));
        head_ += reason.isEmpty() ? QByteArray(" ") : " " + reason;
        head_ += "\r\n";
        bool hasLength = false;
        for (const auto &[name, value] : response.headers) {
            hasLength = hasLength || sameName(name, "Content-Length");
            head_ += name + ": " + value + "\r\n";
        }
        if (chunked)
            head_ += "Transfer-Encoding: chunked\r\n";
        else if (!hasLength && hasBody(response.status))
            head_ += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (closeAfter)
            head_ += "Connection: close\r\n";
        head_ += "\r\n";
        socket->write(head_);

        if (chunked) {
            sendChunk(connection, response, 0, closeAfter);
            return;
        }
        if (!head && hasBody(response.status))
            socket->write(truncate ? response.body.left(response.body.size() / 2) : response.body);
        if (truncate) {
            socket->disconnectFromHost();
            return;
        }
        finish(connection, closeAfter);
    }

    void sendChunk(const std::shared_ptr<Connection> &connection, const HttpTestResponse &response, qsizetype index,
                   bool closeAfter)
    {
        QTcpSocket *socket = connection->socket;
        if (index == response.chunks.size()) {
            if (response.action == HttpTestResponse::Action::Truncate) {
                socket->disconnectFromHost();
                return;
            }
            socket->write("0\r\n\r\n");
            finish(connection, closeAfter);
            return;
        }
        const HttpTestChunk &chunk = response.chunks.at(index);
        auto send = [this, connection, response, index, closeAfter] {
            const QByteArray &data = response.chunks.at(index).data;
            if (!data.isEmpty()) // an empty chunk would end the body
                connection->socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
            sendChunk(connection, response, index + 1, closeAfter);
        };
        if (chunk.delay.count() > 0)
            QTimer::singleShot(chunk.delay, socket, send);
        else
            send();
    }

    void finish(const std::shared_ptr<Connection> &connection, bool closeAfter)
    {
        if (closeAfter) {
            connection->socket->disconnectFromHost();
            return;
        }
        connection->busy = false;
        // A request that arrived while this one was being answered.
        QMetaObject::invokeMethod(connection->socket, [this, connection] { process(connection); },
                                  Qt::QueuedConnection);
    }

    std::shared_ptr<HttpTestServer::State> m_state;
    std::optional<std::pair<QByteArray, QByteArray>> m_tls;
};

}

std::optional<QByteArray> HttpTestRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

QByteArray HttpTestRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray HttpTestRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

HttpTestResponse HttpTestResponse::text(int status, QByteArray body, QByteArray contentType)
{
    HttpTestResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

HttpTestResponse HttpTestResponse::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json; charset=utf-8");
}

HttpTestResponse HttpTestResponse::redirect(int status, QByteArray location)
{
    return text(status, {}).withHeader("Location", std::move(location));
}

HttpTestResponse HttpTestResponse::events(QList<HttpTestChunk> chunks)
{
    HttpTestResponse response = text(200, {}, "text/event-stream");
    response.chunks = std::move(chunks);
    return response;
}

HttpTestResponse HttpTestResponse::stall()
{
    return HttpTestResponse().withAction(Action::Stall);
}

HttpTestResponse HttpTestResponse::close()
{
    return HttpTestResponse().withAction(Action::Close);
}

HttpTestResponse HttpTestResponse::withHeader(QByteArray name, QByteArray value) const
{
    HttpTestResponse copy = *this;
    copy.headers.append({std::move(name), std::move(value)});
    return copy;
}

HttpTestResponse HttpTestResponse::withDelay(std::chrono::milliseconds wait) const
{
    HttpTestResponse copy = *this;
    copy.delay = wait;
    return copy;
}

HttpTestResponse HttpTestResponse::withReason(QByteArray phrase) const
{
    HttpTestResponse copy = *this;
    copy.reason = std::move(phrase);
    return copy;
}

HttpTestResponse HttpTestResponse::truncated() const
{
    return withAction(Action::Truncate);
}

HttpTestResponse HttpTestResponse::withAction(Action what) const
{
    HttpTestResponse copy = *this;
    copy.action = what;
    return copy;
}

HttpTestResponse HttpTestResponse::inPieces(qsizetype pieceBytes) const
{
    HttpTestResponse copy = *this;
    copy.chunks.clear();
    for (qsizetype at = 0; at < body.size(); at += pieceBytes)
        copy.chunks.append({std::chrono::milliseconds(0), body.mid(at, pieceBytes)});
    copy.body.clear();
    return copy;
}

HttpTestServer::HttpTestServer()
{
    start(std::nullopt);
}

HttpTestServer::HttpTestServer(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    start(std::pair{certificatePem, keyPem});
}

void HttpTestServer::start(std::optional<std::pair<QByteArray, QByteArray>> tls)
{
    m_tls = tls.has_value();
    m_thread.setObjectName(QStringLiteral("HttpTestServer"));
    m_home = new QObject;
    m_home->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_home,
        [this, tls] {
            auto *listener = new Listener(m_state, tls);
            if (listener->listen(QHostAddress::LocalHost, 0))
                m_port = listener->serverPort();
            m_listener = listener;
        },
        Qt::BlockingQueuedConnection);
    if (m_port == 0)
        qFatal("HttpTestServer could not listen on 127.0.0.1");
}

HttpTestServer::~HttpTestServer()
{
    // Sockets are the listener's children, so open connections close with it.
    QMetaObject::invokeMethod(m_home, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_home;
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    return QUrl((m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
                QString::number(m_port) + pathAndQuery);
}

void HttpTestServer::on(const QByteArray &method, const QByteArray &path, HttpTestResponse response)
{
    on(method, path, [response](const HttpTestRequest &) { return response; });
}

void HttpTestServer::on(const QByteArray &method, const QByteArray &path, Handler handler)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes[{method, path}].standing = std::move(handler);
}

void HttpTestServer::once(const QByteArray &method, const QByteArray &path, HttpTestResponse response)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes[{method, path}].once.push_back(std::move(response));
}

QList<HttpTestRequest> HttpTestServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

QList<QByteArray> HttpTestServer::pathsAsked() const
{
    QList<QByteArray> paths;
    for (const HttpTestRequest &request : requests())
        if (paths.isEmpty() || paths.constLast() != request.path())
            paths.append(request.path());
    return paths;
}

int HttpTestServer::connectionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connections;
}

bool HttpTestServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    while (requests().size() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QSslConfiguration HttpTestServer::trusting(const QByteArray &authorityPem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(authorityPem, QSsl::Pem));
    return configuration;
}

}
