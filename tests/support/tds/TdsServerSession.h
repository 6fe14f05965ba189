#pragma once

#include "support/tds/TdsServerState.h"
#include "support/tds/TdsTlsChannel.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace Tarnwell::Testing {

// One client connection of TdsTestServer, living in the server's thread: framing,
// TLS inside PRELOGIN, login, batches, transactions and ATTENTION.
class TdsServerSession : public QObject
{
    Q_OBJECT

public:
    TdsServerSession(std::shared_ptr<TdsServerState> state, QTcpSocket *socket, int id, QObject *parent);
    ~TdsServerSession() override;

private:
    enum class Phase { Prelogin, Handshake, Login, FedAuth, Sspi, LoggedIn, Silent, Closed };
    struct Headers {
        bool hasTransaction = false;
        std::uint64_t descriptor = 0;
        std::uint32_t outstanding = 0;
    };
    struct Message {
        std::uint8_t type = 0;
        std::uint8_t status = 0;
        QByteArray payload;
    };

    void onReadyRead();
    void onDisconnected();
    void pump();
    bool takePacket(QByteArray &buffer, Message &packet);
    void handleHandshakePacket(const Message &packet);
    void handleMessage(const Message &message);
    void handlePrelogin(const QByteArray &payload);
    void handleLogin(const QByteArray &payload);
    void handleFedAuthToken(const QByteArray &payload);
    void handleSspi(const QByteArray &token);
    void handleBatch(const Message &message);
    void handleTransaction(const QByteArray &payload);
    void handleAttention();
    void finishLogin();
    TdsLoginAnswer decideLogin();
    bool readAllHeaders(Headers &headers, const QByteArray &payload, qsizetype &end);
    std::optional<TdsResponse> builtInResponse(const QString &text);
    TdsResponse transactionErrorResponse(bool commit) const;

    void startResponse(const TdsResponse &response);
    void continueResponse();
    void endResponse(std::uint16_t extraDoneStatus);
    void flushPartial();
    bool pumpRepeat();
    void sendMessage(std::uint8_t type, const QByteArray &payload, bool endOfMessage = true);
    void writeRaw(const QByteArray &bytes);
    void protocolError(const QString &what);
    void closeNow();
    void closeAfterWrite();
    void updateSessionRecord();
    QString serverName() const;
    QByteArray descriptorBytes() const;

    std::shared_ptr<TdsServerState> m_state;
    QTcpSocket *m_socket;
    int m_id;
    std::uint16_t m_spid;
    Phase m_phase = Phase::Prelogin;

    QByteArray m_raw;
    QByteArray m_plain;
    bool m_assembling = false;
    Message m_message;

    std::unique_ptr<TdsTlsChannel> m_tls;
    bool m_tlsActive = false;
    bool m_tlsExpected = false;
    bool m_loginOnlyTls = false;
    std::uint8_t m_clientEncryption = 0xFF;
    bool m_fedAuthRequiredSent = false;
    std::uint8_t m_fedAuthRequiredAnswer = 0;
    int m_packetSize = 4096;
    std::uint8_t m_outPacketId = 1;

    TdsLoginRecord m_login;
    qsizetype m_loginRecordIndex = 0;
    std::unique_ptr<TdsSspiAcceptor> m_sspi;
    std::optional<TdsLoginAnswer> m_sspiRefusal;
    QByteArray m_sspiFinalToken;
    QString m_database;
    bool m_inTransaction = false;
    std::uint64_t m_descriptor = 0;
    std::uint64_t m_nextDescriptor = 0;

    // The response being sent.
    bool m_responding = false;
    bool m_messageStarted = false;
    bool m_waiting = false;
    QList<TdsResponse::Step> m_steps;
    qsizetype m_stepIndex = 0;
    QByteArray m_pendingTokens;
    bool m_errorSinceDone = false;
    QTimer m_delay;
    QByteArray m_repeatBytes;
    int m_repeatLeft = 0;
    QList<Message> m_queued;
};

}
