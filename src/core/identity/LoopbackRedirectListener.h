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
// listener on the IPv4 loopback address (127.0.0.1) and a port the system picks, never
// on another interface. It takes the first GET of "/" (the sign-in service's redirect),
// answers it with a short page telling the user to close the tab, and hands over the
// query. The page says the sign-in went through only when the redirect carries a code
// and the state this sign-in sent; the caller still checks both. Other paths get 404 and are otherwise ignored; a
// request that is too long or not HTTP is dropped. Lives on one thread, which must run an event loop.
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
    QCoro::Task<QUrlQuery> WaitForRedirectAsync(std::chrono::milliseconds limit, std::stop_token cancel);

Q_SIGNALS:
    void Ended();

private:
    enum class Outcome { Waiting, Arrived, TimedOut, Stopped };

    void Accept();
    void Read(QTcpSocket *socket);
    void Finish(Outcome outcome);

    const QString m_expectedState;
    QTcpServer *m_server = nullptr;
    Outcome m_outcome = Outcome::Waiting;
    QUrlQuery m_query;
};

}
