#include "core/identity/IdentityTestSupport.h"
#include "core/identity/LoopbackRedirectListener.h"
#include "support/TestMain.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing::Identity;
using namespace std::chrono_literals;

namespace {

const QString State = QStringLiteral("st4te-0123456789abcdef");

// One request to the listener, sent the way a browser or another program would, with the
// test thread's events running meanwhile; gives the answer's status line, or "" when the
// connection ended without one.
QByteArray ask(const QHostAddress &address, quint16 port, const QByteArray &target)
{
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        socket.write("GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { ended = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&] { ended = true; });
    socket.connectToHost(address, port);
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        return "(no end)";
    return answer.left(answer.indexOf("\r\n"));
}

quint16 portOf(const LoopbackRedirectListener &listener)
{
    return quint16(QUrl(listener.RedirectUri()).port());
}

bool systemHasIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0);
}

}

class LoopbackRedirectListenerTest : public QObject
{
    Q_OBJECT

private slots:
    void strayRequestsAreTurnedAwayWhileItWaits()
    {
        LoopbackRedirectListener listener(State);
        listener.Listen();
        const quint16 port = portOf(listener);
        QCoro::Task<QUrlQuery> waiting = listener.WaitForRedirectAsync(30s, {});
        const QHostAddress v4(QHostAddress::LocalHost);

        for (const QByteArray &target : {QByteArray("/"), QByteArray("/?from=another-program"),
                                         QByteArray("/?coder=1&stated=2"), QByteArray("/favicon.ico"),
                                         QByteArray("/other?code=abc&state=x")})
            QCOMPARE(ask(v4, port, target), QByteArray("HTTP/1.1 404 Not Found"));

        QCOMPARE(ask(v4, port, "/?code=the-code&state=" + State.toLatin1()), QByteArray("HTTP/1.1 200 OK"));
        const Outcome<QUrlQuery> redirect = settle(std::move(waiting));
        QCOMPARE(redirect.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(redirect.value->queryItemValue(QStringLiteral("code")), QStringLiteral("the-code"));
    }

    void anErrorAnswerEndsTheWaitToo()
    {
        LoopbackRedirectListener listener(State);
        listener.Listen();
        QCoro::Task<QUrlQuery> waiting = listener.WaitForRedirectAsync(30s, {});
        QCOMPARE(ask(QHostAddress(QHostAddress::LocalHost), portOf(listener),
                     "/?error=access_denied&state=" + State.toLatin1()),
                 QByteArray("HTTP/1.1 200 OK"));
        const Outcome<QUrlQuery> redirect = settle(std::move(waiting));
        QCOMPARE(redirect.value->queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    }

    void aBrowserThatResolvesLocalhostToIPv6ReachesIt()
    {
        if (!systemHasIPv6Loopback())
            QSKIP("This system has no IPv6 loopback address.");
        LoopbackRedirectListener listener(State);
        listener.Listen();
        QCoro::Task<QUrlQuery> waiting = listener.WaitForRedirectAsync(30s, {});

        const quint16 port = portOf(listener);
        QCOMPARE(ask(QHostAddress(QHostAddress::LocalHostIPv6), port, "/favicon.ico"),
                 QByteArray("HTTP/1.1 404 Not Found"));
        QCOMPARE(ask(QHostAddress(QHostAddress::LocalHostIPv6), port, "/?code=six&state=" + State.toLatin1()),
                 QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(settle(std::move(waiting)).value->queryItemValue(QStringLiteral("code")), QStringLiteral("six"));
        // Both sides stop listening once the answer came.
        QCOMPARE(ask(QHostAddress(QHostAddress::LocalHostIPv6), port, "/"), QByteArray());
        QCOMPARE(ask(QHostAddress(QHostAddress::LocalHost), port, "/"), QByteArray());
    }
};

TARNWELL_TEST_MAIN(LoopbackRedirectListenerTest)
#include "LoopbackRedirectListenerTest.moc"
