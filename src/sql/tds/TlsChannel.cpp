#include "sql/tds/TlsChannel.h"

#include "sql/tds/SqlException.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <utility>
#include <cstdlib>
#include <map>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace Tarnwell::Sql::Tds {

namespace {

QString openSslErrors()
{
    QStringList errors;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        errors.append(QString::fromLatin1(text));
    }
    return errors.isEmpty() ? QStringLiteral("no further detail") : errors.join(QStringLiteral("; "));
}

// Client contexts, one per trust setting, made once and shared by every connection and
// thread: loading the trusted authorities parses a whole CA bundle, which costs far more than
// the handshake itself. A context is made again when its trust file changes on disk.
class SharedContexts
{
public:
    static SharedContexts &instance()
    {
        static SharedContexts contexts;
        return contexts;
    }

    // The last session with this server under this trust setting, to resume: a resumed
    // handshake skips the key exchange and the certificate, which the full handshake checked
    // against the same context. Null when there is none.
    SSL_SESSION *takeSession(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_sessions.find(key);
        if (found == m_sessions.end())
            return nullptr;
        SSL_SESSION_up_ref(found->second.get());
        return found->second.get();
    }

    // Keeps a session (this takes the reference given) for the next connection.
    void keepSession(const QString &key, SSL_SESSION *session)
    {
        std::lock_guard lock(m_mutex);
        m_sessions[key].reset(session);
    }

    // Sessions belong to one context: made again, it starts with none.
    static QString sessionKey(const TlsOptions &options, const SSL_CTX *context)
    {
        return QStringLiteral("%1|%2|%3").arg(quintptr(context)).arg(options.hostName).arg(options.port);
    }

    std::shared_ptr<SSL_CTX> get(const TlsOptions &options)
    {
        const QString caFile = options.extraCaFile.isEmpty() ? QString() : QFileInfo(options.extraCaFile).absoluteFilePath();
        const QString key = options.trustServerCertificate ? QStringLiteral("trust") : QStringLiteral("verify|") + caFile;
        const QString stamp = options.trustServerCertificate ? QString() : fileStamp(systemCaFile()) + fileStamp(caFile);
        std::lock_guard lock(m_mutex);
        auto found = m_contexts.find(key);
        if (found != m_contexts.end() && found->second.stamp == stamp)
            return found->second.context;
        std::shared_ptr<SSL_CTX> context = make(options.trustServerCertificate, caFile);
        if (found != m_contexts.end())
            dropSessions(found->second.context.get());
        m_contexts[key] = Entry{stamp, context};
        return context;
    }

private:
    struct Entry
    {
        QString stamp;
        std::shared_ptr<SSL_CTX> context;
    };

    [[noreturn]] static void fail(const QString &what)
    {
        const QString detail = openSslErrors();
        throw TlsException(QStringLiteral("The TLS connection to the server failed: %1 (%2).").arg(what, detail), false);
    }

    // The bundle the system's default verify paths load (the environment may name another).
    static QString systemCaFile()
    {
        const char *fromEnvironment = std::getenv(X509_get_default_cert_file_env());
        return QString::fromLocal8Bit(fromEnvironment && *fromEnvironment ? fromEnvironment : X509_get_default_cert_file());
    }

    static QString fileStamp(const QString &path)
    {
        if (path.isEmpty())
            return QStringLiteral("|");
        const QFileInfo info(path);
        return QStringLiteral("%1@%2:%3|")
            .arg(path)
            .arg(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1)
            .arg(info.exists() ? info.size() : -1);
    }

    static std::shared_ptr<SSL_CTX> make(bool trustServerCertificate, const QString &caFile)
    {
        ERR_clear_error();
        std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        if (!context)
            fail(QStringLiteral("TLS could not be set up"));
        SSL_CTX *handle = context.get();
        SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(handle, TLS1_2_VERSION);
        if (trustServerCertificate) {
            SSL_CTX_set_verify(handle, SSL_VERIFY_NONE, nullptr);
            return context;
        }
        SSL_CTX_set_verify(handle, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(handle) != 1)
            fail(QStringLiteral("the system's trusted certificate authorities could not be loaded"));
        if (!caFile.isEmpty()) {
            const QByteArray path = caFile.toLocal8Bit();
            if (SSL_CTX_load_verify_locations(handle, path.constData(), nullptr) != 1)
                fail(QStringLiteral("the certificate authority file %1 could not be read").arg(caFile));
        }
        return context;
    }

    // Under the lock.
    void dropSessions(const SSL_CTX *context)
    {
        const QString prefix = QStringLiteral("%1|").arg(quintptr(context));
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->first.startsWith(prefix)) {
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::map<QString, Entry> m_contexts;
    struct FreeSession
    {
        void operator()(SSL_SESSION *session) const { SSL_SESSION_free(session); }
    };
    std::map<QString, std::unique_ptr<SSL_SESSION, FreeSession>> m_sessions;
};

}

namespace {

// Encrypted bytes lent for one decryptAppend. Once the handshake is done, OpenSSL reads the
// server's records from these in place: a memory BIO would take a copy of every byte and
// clear the room for it first.
struct LentBytes
{
    const char *data = nullptr;
    std::size_t size = 0;
    // Read from once the bytes run out: the socket itself, so its bytes are not first
    // copied out of it for OpenSSL to copy again.
    QIODevice *source = nullptr;
};

int readLent(BIO *bio, char *out, int length)
{
    auto *lent = static_cast<LentBytes *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (lent && lent->size == 0 && lent->source && length > 0) {
        const qint64 read = lent->source->read(out, length);
        if (read > 0)
            return int(read);
    }
    if (!lent || lent->size == 0 || length <= 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const std::size_t count = std::min(std::size_t(length), lent->size);
    std::memcpy(out, lent->data, count);
    lent->data += count;
    lent->size -= count;
    return int(count);
}

long controlLent(BIO *bio, int command, long, void *)
{
    const auto *lent = static_cast<const LentBytes *>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_PENDING:
        return lent ? long(lent->size) + (lent->source ? long(lent->source->bytesAvailable()) : 0) : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

int createLent(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD *lentMethod()
{
    static BIO_METHOD *const method = [] {
        BIO_METHOD *made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lent bytes");
        if (made) {
            BIO_meth_set_read(made, readLent);
            BIO_meth_set_ctrl(made, controlLent);
            BIO_meth_set_create(made, createLent);
        }
        return made;
    }();
    return method;
}

}

struct TlsChannel::Handles
{
    std::shared_ptr<SSL_CTX> context;
    SSL *ssl = nullptr;
    BIO *input = nullptr;  // owned by ssl
    BIO *output = nullptr; // owned by ssl
    LentBytes lent;
    bool inputLent = false; // input reads lent, no longer a memory BIO
    QByteArray unread;      // lent bytes OpenSSL left, read before the next ones
    QString sessionKey;     // where this connection's session is kept for the next one

    ~Handles()
    {
        if (!ssl)
            return;
        // The connection ends with its socket, not with a TLS close: without this OpenSSL
        // would take the session for a broken one and never offer it again.
        if (SSL_is_init_finished(ssl)) {
            SSL_set_quiet_shutdown(ssl, 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
};

TlsChannel::TlsChannel(const TlsOptions &options) : m_handles(std::make_unique<Handles>()), m_options(options)
{
    Handles &h = *m_handles;
    h.context = SharedContexts::instance().get(options);
    ERR_clear_error();
    h.ssl = SSL_new(h.context.get());
    if (!h.ssl)
        fail(QStringLiteral("TLS could not be set up"));
    h.input = BIO_new(BIO_s_mem());
    h.output = BIO_new(BIO_s_mem());
    SSL_set_bio(h.ssl, h.input, h.output);
    SSL_set_connect_state(h.ssl);
    h.sessionKey = SharedContexts::sessionKey(options, h.context.get());
    if (SSL_SESSION *earlier = SharedContexts::instance().takeSession(h.sessionKey)) {
        SSL_set_session(h.ssl, earlier);
        SSL_SESSION_free(earlier);
    }

    const QByteArray host = options.hostName.toUtf8();
    const bool isAddress = !QHostAddress(options.hostName).isNull();
    if (!isAddress && !host.isEmpty())
        SSL_set_tlsext_host_name(h.ssl, host.constData());
    if (!options.trustServerCertificate) {
        X509_VERIFY_PARAM *param = SSL_get0_param(h.ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.constData())
                                 : X509_VERIFY_PARAM_set1_host(param, host.constData(), std::size_t(host.size()));
        if (ok != 1)
            fail(QStringLiteral("the host name %1 cannot be checked against a certificate").arg(options.hostName));
    }
}

TlsChannel::~TlsChannel() = default;

void TlsChannel::fail(const QString &what)
{
    const QString detail = openSslErrors();
    throw TlsException(QStringLiteral("The TLS connection to the server failed: %1 (%2).").arg(what, detail), false);
}

QByteArray TlsChannel::drainOutput()
{
    QByteArray out;
    const auto pending = BIO_ctrl_pending(m_handles->output);
    if (pending > 0) {
        out.resize(qsizetype(pending));
        const int read = BIO_read(m_handles->output, out.data(), int(pending));
        out.resize(std::max(read, 0));
    }
    return out;
}

bool TlsChannel::handshake(QByteArrayView incoming, QByteArray &out)
{
    Handles &h = *m_handles;
    ERR_clear_error();
    if (!incoming.isEmpty())
        BIO_write(h.input, incoming.data(), int(incoming.size()));
    const int result = SSL_do_handshake(h.ssl);
    out += drainOutput();
    if (result == 1) {
        if (!SSL_session_reused(h.ssl))
            if (SSL_SESSION *session = SSL_get1_session(h.ssl))
                SharedContexts::instance().keepSession(h.sessionKey, session);
        return true;
    }
    const int error = SSL_get_error(h.ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    const long verify = SSL_get_verify_result(h.ssl);
    if (!m_options.trustServerCertificate && verify != X509_V_OK) {
        ERR_clear_error();
        throw TlsException(QStringLiteral("The server's certificate was not accepted for %1: %2.")
                               .arg(m_options.hostName, QString::fromLatin1(X509_verify_cert_error_string(verify))),
                           true);
    }
    fail(QStringLiteral("the TLS handshake did not complete"));
}

QByteArray TlsChannel::encrypt(QByteArrayView plain)
{
    Handles &h = *m_handles;
    ERR_clear_error();
    qsizetype offset = 0;
    QByteArray out;
    while (offset < plain.size()) {
        const int written = SSL_write(h.ssl, plain.data() + offset, int(plain.size() - offset));
        if (written <= 0)
            fail(QStringLiteral("data could not be encrypted"));
        offset += written;
        out += drainOutput();
    }
    return out;
}

QByteArray TlsChannel::decrypt(QByteArrayView records)
{
    QByteArray plain;
    decryptAppend(records, plain);
    return plain;
}

bool TlsChannel::lendInput()
{
    Handles &h = *m_handles;
    if (!h.inputLent && BIO_ctrl_pending(h.input) == 0 && lentMethod()) {
        if (BIO *lent = BIO_new(lentMethod())) {
            BIO_set_data(lent, &h.lent);
            SSL_set0_rbio(h.ssl, lent); // frees the memory BIO
            h.input = lent;
            h.inputLent = true;
        }
    }
    return h.inputLent;
}

void TlsChannel::decryptAppend(QByteArrayView records, QByteArray &out)
{
    Handles &h = *m_handles;
    ERR_clear_error();
    QByteArray joined;
    if (lendInput()) {
        if (!h.unread.isEmpty()) {
            joined = std::exchange(h.unread, QByteArray()) + records.toByteArray();
            records = joined;
        }
        h.lent = LentBytes{records.data(), std::size_t(records.size())};
    } else if (!records.isEmpty()) {
        BIO_write(h.input, records.data(), int(records.size()));
    }
    readPlain(out);
}

void TlsChannel::decryptAppend(QIODevice &records, QByteArray &out)
{
    Handles &h = *m_handles;
    if (!lendInput()) {
        decryptAppend(records.readAll(), out);
        return;
    }
    ERR_clear_error();
    const QByteArray unread = std::exchange(h.unread, QByteArray());
    h.lent = LentBytes{unread.constData(), std::size_t(unread.size()), &records};
    readPlain(out);
}

void TlsChannel::readPlain(QByteArray &out)
{
    constexpr int Record = 16384; // the most plain bytes one TLS record holds
    Handles &h = *m_handles;
    for (;;) {
        const qsizetype at = out.size();
        out.resize(at + Record);
        const int read = SSL_read(h.ssl, out.data() + at, Record);
        out.resize(at + std::max(read, 0));
        if (read > 0)
            continue;
        const int error = SSL_get_error(h.ssl, read);
        if (error == SSL_ERROR_WANT_READ)
            break;
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_closed = true;
            break;
        }
        h.lent = {};
        fail(QStringLiteral("data from the server could not be decrypted"));
    }
    if (h.inputLent && h.lent.size > 0 && !m_closed)
        h.unread = QByteArray(h.lent.data, qsizetype(h.lent.size));
    h.lent = {};
}

QString TlsChannel::protocol() const
{
    return QString::fromLatin1(SSL_get_version(m_handles->ssl));
}

void TlsChannel::EndThread()
{
    OPENSSL_thread_stop();
}

}
