#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

// Asks the SQL Server Browser (UDP 1434) for the TCP port of a named instance.
class BrowserClient
{
public:
    static constexpr std::uint16_t DefaultPort = 1434;
    // How long the browser gets to answer, within the connect time-out.
    static constexpr int AnswerMilliseconds = 5000;

    // Throws SqlException (Network) when no browser answers or it names no TCP port.
    static QCoro::Task<std::uint16_t> instancePortAsync(QList<QHostAddress> addresses, QString host, QString instance,
                                                        std::uint16_t browserPort, QDeadlineTimer deadline,
                                                        std::stop_token token);
    // The TCP port in a browser answer (SVR_RESP), if it names the instance and one.
    static std::optional<std::uint16_t> portFromAnswer(QByteArrayView answer, const QString &instance);
};

}
