#include "core/identity/LoopbackRedirectListener.h"

#include "core/Errors.h"
#include "core/identity/AuthenticationFailedException.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

namespace Tarnwell::Core::Identity {

namespace {

// A request line and headers longer than this are not the browser's redirect.
constexpr qsizetype LongestRequest = 32 * 1024;
// Ports tried for a pair of IPv4 and IPv6 listeners before IPv4 alone is used.
constexpr int PortAttempts = 5;
// A connection that sends nothing useful for this long is dropped.
constexpr int IdleMs = 10'000;

const QString CannotListenText = QStringLiteral("Tarnwell could not wait for the browser's answer on this computer.");

QByteArray page(const QByteArray &sentence)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tarnwell</title></head>"
           "<body style=\"font-family: sans-serif; margin: 3em;\"><p>" +
           sentence + "</p></body></html>\n";
}

QByteArray answer(int status, const QByteArray &reason, const QByteArray &body)
{
    // No referrer, so the address with the code never travels on from this page.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
           "Connection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void answerAndClose(QTcpSocket *socket, const QByteArray &response)
{
    socket->write(response);
    // Handed to the system now: the listener may go as soon as the wait ends.
    socket->flush();
    socket->disconnectFromHost();
}

}

LoopbackRedirectListener::LoopbackRedirectListener(QString expectedState)
    : m_expectedState(std::move(expectedState))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(m_server); });
}

LoopbackRedirectListener::~LoopbackRedirectListener() = default;

void LoopbackRedirectListener::Listen()
{
    // The IPv6 side needs the same port, which another program may hold there: a few
    // tries with new ports, then IPv4 alone, which always serves "localhost".
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
            throw AuthenticationFailedException(CannotListenText,
                                                std::make_exception_ptr(IOException(m_server->errorString())));
        auto *v6 = new QTcpServer(this);
        if (v6->listen(QHostAddress(QHostAddress::LocalHostIPv6), m_server->serverPort())) {
            m_serverV6 = v6;
            connect(m_serverV6, &QTcpServer::newConnection, this, [this] { Accept(m_serverV6); });
            return;
        }
        const bool taken = v6->serverError() == QAbstractSocket::AddressInUseError;
        delete v6;
        if (!taken)
            return;
        m_server->close();
    }
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw AuthenticationFailedException(CannotListenText,
                                            std::make_exception_ptr(IOException(m_server->errorString())));
}

QString LoopbackRedirectListener::RedirectUri() const
{
    return QStringLiteral("http://localhost:") + QString::number(m_server->serverPort());
}

void LoopbackRedirectListener::Accept(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(IdleMs, socket, [socket] { socket->abort(); });
    }
}

void LoopbackRedirectListener::Read(QTcpSocket *socket)
{
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    if (received.size() > LongestRequest) {
        socket->abort();
        return;
    }
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("received", received);
        return;
    }
    socket->setProperty("received", QVariant());
    socket->disconnect(this);

    const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        socket->abort();
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine.at(1)), QUrl::StrictMode);
    const QUrlQuery query(target);
    // Only what looks like an answer of the sign-in service ends the wait (the caller
    // judges it); anything else on this port (another program's request, a favicon) is
    // turned away.
    const bool carriesAnswer = query.hasQueryItem(QStringLiteral("state")) ||
                               query.hasQueryItem(QStringLiteral("code")) ||
                               query.hasQueryItem(QStringLiteral("error"));
    const bool isRedirect = requestLine.at(0) == "GET" && target.isValid() && target.isRelative() &&
                            target.path() == QLatin1String("/") && carriesAnswer;
    if (!isRedirect || m_outcome != Outcome::Waiting) {
        answerAndClose(socket, answer(404, "Not Found", page("Not found.")));
        return;
    }

    const bool gotCode = query.hasQueryItem(QStringLiteral("code")) && !query.hasQueryItem(QStringLiteral("error")) &&
                         query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_expectedState;
    answerAndClose(
        socket, answer(200, "OK",
                       page(gotCode ? "Tarnwell has received your sign-in. You can close this tab and go back to "
                                      "Tarnwell."
                                    : "The sign-in did not finish. You can close this tab and go back to Tarnwell.")));
    m_query = query;
    Finish(Outcome::Arrived);
}

void LoopbackRedirectListener::Finish(Outcome outcome)
{
    if (m_outcome != Outcome::Waiting)
        return;
    m_outcome = outcome;
    // No further connections; the one answered finishes on its own.
    m_server->close();
    if (m_serverV6)
        m_serverV6->close();
    Q_EMIT Ended();
}

QCoro::Task<QUrlQuery> LoopbackRedirectListener::WaitForRedirectAsync(std::chrono::milliseconds limit,
                                                                      std::stop_token token)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { Finish(Outcome::TimedOut); });
    deadline.start(limit);
    // May run on whichever thread asks to stop; it only posts to this object's thread,
    // and the post dies with the object. Unregistered before this wait ends.
    std::stop_callback onCancel(token, [this] {
        QMetaObject::invokeMethod(
            this, [this] { Finish(Outcome::Stopped); }, Qt::QueuedConnection);
    });

    if (m_outcome == Outcome::Waiting)
        co_await qCoro(this, &LoopbackRedirectListener::Ended);

    switch (m_outcome) {
    case Outcome::Arrived:
        co_return QUrlQuery(m_query);
    case Outcome::Stopped:
        throw OperationCanceledException(QStringLiteral("The sign-in was cancelled."));
    default:
        throw AuthenticationFailedException(
            QStringLiteral("The browser sign-in did not finish in time. Sign in again when you are ready."));
    }
}

}
