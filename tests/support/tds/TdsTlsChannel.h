#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include <openssl/types.h>

namespace Tarnwell::Testing {

// The server end of TLS over memory buffers: the test server carries the handshake in
// PRELOGIN packets and afterwards passes the session's bytes through it.
class TdsTlsChannel
{
public:
    // SQL Server speaks TLS 1.2 at most inside TDS 7.x PRELOGIN; tls13 lifts that cap.
    TdsTlsChannel(std::shared_ptr<SSL_CTX> context, bool tls13);
    ~TdsTlsChannel();
    TdsTlsChannel(const TdsTlsChannel &) = delete;
    TdsTlsChannel &operator=(const TdsTlsChannel &) = delete;

    enum class Progress { NeedMore, Done, Failed };
    // Feeds handshake bytes from the client; what the server must send back is appended
    // to outgoing.
    Progress handshake(const QByteArray &incoming, QByteArray &outgoing);
    // Decrypts what came from the client; false when the TLS layer fails or was closed.
    bool decrypt(const QByteArray &incoming, QByteArray &plain);
    QByteArray encrypt(const QByteArray &plain);
    // TLS records the layer produced by itself (alerts, post-handshake messages).
    QByteArray takeOutgoing();
    QString error() const { return m_error; }
    QString protocolVersion() const;
    bool resumed() const;

private:
    void noteError(const char *what, int result);
    std::shared_ptr<SSL_CTX> m_context;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;
    BIO *m_out = nullptr;
    QString m_error;
};

}
