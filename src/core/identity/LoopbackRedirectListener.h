#pragma once

#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <chrono>
#include <stop_token>

class QTcpServer;
class QTcpSocket;

namespace Tarnwell::Core::Identity {

// Where the browser brings the user back after the sign-in page: a one-shot HTTP
// listener on the loopback addresses (127.0.0.1, and ::1 on the same port where the
// system has IPv6, since a browser may resolve "localhost" either way) and a port the
// system picks, never on another interface. It takes the first GET of "/" that carries
// a state, a code or an error (the sign-in service's redirect), answers it with a
// short page telling the user to close the tab, and hands over the query. The page says
// the sign-in went through only when the redirect carries a code and the state this
// sign-in sent; the caller still checks both. Any other request (another path, or "/"
// without those, such as a stray local request) gets 404 while the listener keeps
// waiting; a request that is too long or not HTTP is dropped. Lives on one thread, which
// must run an event loop.
class LoopbackRedirectListener final : public QObject
{
    Q_OBJECT

public:
    // The state the sign-in page was given, which the redirect must bring back.
    explicit LoopbackRedirectListener(QString expectedState);
    ~LoopbackRedirectListener() override;

    // Starts listening; throws AuthenticationFailedException when it cannot.
    void Listen();
    // "http://localhost:<port>", the redirect address registered for public clients.
    QString RedirectUri() const;

    // The query of the redirect, once it came. Throws AuthenticationFailedException
    // when nothing came within the limit, OperationCanceledException when stopped.
    QCoro::Task<QUrlQuery> WaitForRedirectAsync(std::chrono::milliseconds limit, std::stop_token token);

Q_SIGNALS:
    void Ended();

private:
    enum class Outcome { Waiting, Arrived, TimedOut, Stopped };

    void Read(QTcpSocket *socket);
    void Finish(Outcome outcome);

    const QString m_expectedState;
    void Accept(QTcpServer *server);

    QTcpServer *m_server = nullptr;
    QTcpServer *m_serverV6 = nullptr; // none where the system has no IPv6 loopback
    Outcome m_outcome = Outcome::Waiting;
    QUrlQuery m_query;
};

}
