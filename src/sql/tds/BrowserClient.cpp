#include "sql/tds/BrowserClient.h"

#include "core/Errors.h"
#include "sql/tds/AsyncWait.h"
#include "sql/tds/SqlException.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace Tarnwell::Sql::Tds {

namespace {

constexpr char UnicastInstanceRequest = 0x04;
constexpr char ServerResponse = 0x05;

}

std::optional<std::uint16_t> BrowserClient::portFromAnswer(QByteArrayView answer, const QString &instance)
{
    if (answer.size() < 3 || answer[0] != ServerResponse)
        return std::nullopt;
    const QString text = QString::fromLatin1(answer.sliced(3));
    // Each instance is "key;value;...;;"; keys and values alternate.
    const QStringList entries = text.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(';'));
        QString name;
        std::optional<std::uint16_t> port;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            const QString key = parts[i].trimmed();
            if (key.compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0)
                name = parts[i + 1].trimmed();
            else if (key.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const uint value = parts[i + 1].trimmed().toUInt(&ok);
                if (ok && value > 0 && value <= 65535)
                    port = std::uint16_t(value);
            }
        }
        if (port && name.compare(instance, Qt::CaseInsensitive) == 0)
            return port;
    }
    return std::nullopt;
}

QCoro::Task<std::uint16_t> BrowserClient::instancePortAsync(QList<QHostAddress> addresses, QString host, QString instance,
                                                            std::uint16_t browserPort, QDeadlineTimer deadline,
                                                            std::stop_token token)
{
    QUdpSocket socket;
    QByteArray request(1, UnicastInstanceRequest);
    request += instance.toLocal8Bit();
    request.append('\0');
    for (const QHostAddress &address : addresses)
        socket.writeDatagram(request, address, browserPort);

    QDeadlineTimer answerDeadline(AnswerMilliseconds);
    if (!deadline.isForever() && deadline.deadline() < answerDeadline.deadline())
        answerDeadline = deadline;
    for (;;) {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            if (auto port = portFromAnswer(datagram.data(), instance))
                co_return *port;
            throw SqlException(QStringLiteral("The SQL Server Browser on %1 does not know a TCP port for the instance %2.")
                                   .arg(host, instance),
                               SqlFailure::Network);
        }
        AsyncWait wait(answerDeadline, token);
        wait.on(&socket, &QUdpSocket::readyRead);
        const WakeReason reason = co_await wait;
        if (reason == WakeReason::Stopped)
            throw Core::OperationCanceledException(QStringLiteral("Opening the connection was cancelled."));
        if (reason == WakeReason::TimedOut && !socket.hasPendingDatagrams()) {
            if (deadline.hasExpired())
                throw Core::TimeoutException(QStringLiteral("The SQL Server Browser did not answer in time."));
            throw SqlException(QStringLiteral("The SQL Server Browser on %1 did not answer; check the instance name %2 "
                                              "and that UDP port %3 is open.")
                                   .arg(host, instance)
                                   .arg(browserPort),
                               SqlFailure::Network);
        }
    }
}

}
