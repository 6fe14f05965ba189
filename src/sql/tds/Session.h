#pragma once

#include "sql/tds/AsyncWait.h"
#include "sql/tds/Collation.h"
#include "sql/tds/DataSource.h"
#include "sql/tds/PacketHeader.h"
#include "sql/tds/PacketReader.h"
#include "sql/tds/PreloginMessage.h"
#include "sql/tds/SessionSettings.h"
#include "sql/tds/TlsChannel.h"
#include "sql/tds/TokenReader.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

// One connection to SQL Server, as a state machine over a socket: open (name lookup, the
// browser, TCP to each address in turn, PRELOGIN, TLS, LOGIN7 with its sign-in exchange,
// routing), then one request at a time whose reply is read token by token, cancelled with
// ATTENTION when the caller stops or the time-out runs out. Lives on the thread that opens it.
class Session : public std::enable_shared_from_this<Session>
{
public:
    static constexpr int MaxRoutingHops = 5;
    // How long the server gets to acknowledge ATTENTION before the connection is given up.
    static constexpr int AttentionMilliseconds = 5000;
    static constexpr const char *LibraryName = "Tarnwell";
    // The most the socket buffers ahead of the decoder.
    static constexpr qint64 ReadBufferBytes = 1 << 20;

    enum class State { Closed, Opening, Idle, Pending, Broken };

    explicit Session(SessionSettings settings);
    ~Session();

    // Throws SqlException for every failure, OperationCanceledException when stopped, and
    // whatever the access-token callback throws, unchanged.
    QCoro::Task<void> openAsync(std::stop_token token);
    void close();

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Idle || m_state == State::Pending; }
    QString serverVersion() const { return m_serverVersion; }
    QString database() const { return m_database; }
    // The host the session ended up on (after routing).
    QString host() const { return m_host; }
    TransactionDescriptor transactionDescriptor() const { return m_transaction; }
    // A transaction is open that no dropped transaction object is waiting to roll back.
    bool hasLiveTransaction() const { return m_transaction != 0 && m_transaction != m_pendingRollback; }
    int packetSize() const { return m_packetSize; }
    QString tlsProtocol() const;

    // Builds a request's payload from the transaction descriptor in force when it goes out.
    using PayloadBuilder = std::function<QByteArray(TransactionDescriptor current)>;
    // Sends one request; its reply is then read with nextTokenAsync. Work left by dropped
    // readers and transactions is settled first, so the payload is built after that.
    QCoro::Task<void> beginRequestAsync(PacketType type, PayloadBuilder payload, QDeadlineTimer deadline,
                                        std::stop_token token, int timeoutSeconds);
    // The reply's next token, or nothing once the reply is complete. Informational messages
    // go to the info handler instead; ENVCHANGE is applied and also returned. On stop or
    // time-out it sends ATTENTION, reads up to the acknowledgement and throws.
    QCoro::Task<std::optional<Token>> nextTokenAsync(QDeadlineTimer deadline, std::stop_token token);
    // The same without waiting, for tokens already received: true with the token (nothing
    // at the end of the reply), false when nextTokenAsync must read on. Rows are read this
    // way, so a row costs no suspension.
    bool tryNextToken(std::optional<Token> &item);
    enum class Received { Nothing, Token, Row };
    // The same, except that a kept row's values are swapped into row (Row), whose old values
    // the next row is read over: rows one after another cost no token each. With a null
    // row, rows come as tokens.
    Received tryNextRow(QList<SqlValue> *row, std::optional<Token> &item);
    // Reads the rest of the reply; throws SqlException with the server's errors when it had any.
    QCoro::Task<void> finishResponseAsync(QDeadlineTimer deadline, std::stop_token token);
    // Whether rows of the reply are decoded or read past.
    void setKeepRows(bool keep) { m_tokens.setKeepRows(keep); }
    // How many leading bytes of a binary value the rows of this reply keep (negative: all);
    // each request starts with all.
    void setBinaryBytesKept(qsizetype bytes) { m_tokens.setBinaryBytesKept(bytes); }
    // A row's values the caller is done with, for the next row to reuse.
    void recycleRow(QList<SqlValue> &&values) { m_tokens.recycleRow(std::move(values)); }
    // A reader went away before the end of its reply: the next request cancels it first.
    void abandonResponse();
    // A transaction object went away while its transaction was open: roll it back before
    // the next request.
    void rollBackLater(TransactionDescriptor descriptor);

    std::function<void(const SqlError &)> infoHandler;

private:
    struct Interrupted
    {
        WakeReason reason;
    };
    struct CallbackFailure
    {
        std::exception_ptr error;
    };

    QCoro::Task<void> openOnceAsync(const DataSource &source, QDeadlineTimer deadline, std::stop_token token,
                                    std::optional<RoutingTarget> &route);
    QCoro::Task<QList<QHostAddress>> resolveAsync(QString host, QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<void> connectAsync(QList<QHostAddress> addresses, QString host, std::uint16_t port,
                                   QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<PreloginResponse> preloginAsync(QString instance, QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<void> tlsHandshakeAsync(QString host, QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<std::optional<RoutingTarget>> loginAsync(const DataSource &source, std::uint16_t port,
                                                         const PreloginResponse &prelogin, QDeadlineTimer deadline,
                                                         std::stop_token token);
    QCoro::Task<Core::SecretText> accessTokenAsync(QString spn, QString stsUrl, QDeadlineTimer deadline,
                                                   std::stop_token token);

    QCoro::Task<void> writeAsync(QByteArray bytes, QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<void> writeSecretAsync(PacketType type, QByteArray bytes, QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<Packet> readPacketAsync(QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<void> receiveAsync(QDeadlineTimer deadline, std::stop_token token);
    // The next token of the current message, or nothing at its end.
    QCoro::Task<std::optional<Token>> readTokenAsync(QDeadlineTimer deadline, std::stop_token token);
    // Hands the token reader the next packet when all of it has arrived; false when none has.
    bool feedReceivedPacket();
    QCoro::Task<void> settleAsync(QDeadlineTimer deadline, std::stop_token token);
    QCoro::Task<void> cancelResponseAsync();

    void apply(const EnvChangeToken &change);
    void resetConnectionState();
    void dropSocket();
    [[noreturn]] void throwConnectionLost();
    [[noreturn]] void throwInterruptedRequest(WakeReason reason);

    SessionSettings m_settings;
    State m_state = State::Closed;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<TlsChannel> m_tls;
    bool m_tlsActive = false;
    PacketReader m_packets;
    QByteArray m_received; // bytes as read from the socket, before decryption
    TokenReader m_tokens;
    Token m_token; // what tryNextRow reads into, kept so a row costs no token made and destroyed

    QString m_host;
    QString m_serverVersion;
    QString m_database;
    QString m_language;
    Collation m_collation;
    int m_packetSize = 4096;
    TransactionDescriptor m_transaction = 0;
    std::optional<RoutingTarget> m_route;
    bool m_abandoned = false;
    TransactionDescriptor m_pendingRollback = 0;
    int m_requestTimeoutSeconds = 0;
};

}
