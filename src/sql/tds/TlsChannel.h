#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace Tarnwell::Sql::Tds {

struct TlsOptions
{
    // The host the client connected to; the certificate must name it (DNS name or IP address).
    QString hostName;
    // Accept any certificate: no chain and no name check, still encrypted.
    bool trustServerCertificate = false;
    // A PEM file of extra trusted certificate authorities, beside the system's trust store.
    QString extraCaFile;
    // The server's port: with the host and trust setting, which earlier session may be resumed.
    quint16 port = 0;
};

// TLS 1.2 over memory buffers (OpenSSL with memory BIOs): the caller moves the bytes. During
// the handshake they travel inside PRELOGIN packets; afterwards the records go straight over
// the socket. Failures throw TlsException.
class TlsChannel
{
public:
    explicit TlsChannel(const TlsOptions &options);
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    // Takes the server's handshake bytes (empty at first) and appends what to send to out;
    // true once the handshake is complete.
    bool handshake(QByteArrayView incoming, QByteArray &out);
    // The TLS records that carry the plain bytes.
    QByteArray encrypt(QByteArrayView plain);
    // The plain bytes the server's records give so far; closed() says when the server ended TLS.
    QByteArray decrypt(QByteArrayView records);
    // The same, appending the plain bytes to out (no copy through a temporary).
    void decryptAppend(QByteArrayView records, QByteArray &out);
    // The same, reading the records straight from the device (the socket) as OpenSSL asks
    // for them, so they are not copied out of it first. Reads all the device holds.
    void decryptAppend(QIODevice &records, QByteArray &out);
    bool closed() const { return m_closed; }
    // The negotiated protocol, such as "TLSv1.2".
    QString protocol() const;

    // Frees the calling thread's TLS library state (its random generators, its error
    // queue) at once. The library frees it as the thread exits, but QThread::wait()
    // returns before that, so a process ending right then would still hold it.
    static void EndThread();

private:
    QByteArray drainOutput();
    // Once the handshake's bytes are used up, OpenSSL reads lent bytes rather than a memory
    // BIO; true from then on.
    bool lendInput();
    void readPlain(QByteArray &out);
    [[noreturn]] void fail(const QString &what);

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    TlsOptions m_options;
    bool m_closed = false;
};

}
