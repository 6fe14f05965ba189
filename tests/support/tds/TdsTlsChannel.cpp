#include "support/tds/TdsTlsChannel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace Tarnwell::Testing {

TdsTlsChannel::TdsTlsChannel(std::shared_ptr<SSL_CTX> context, bool tls13) : m_context(std::move(context))
{
    m_ssl = SSL_new(m_context.get());
    if (!tls13)
        SSL_set_max_proto_version(m_ssl, TLS1_2_VERSION);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // An empty memory buffer asks for more instead of reporting the end of the stream.
    BIO_set_mem_eof_return(m_in, -1);
    BIO_set_mem_eof_return(m_out, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

bool TdsTlsChannel::resumed() const
{
    return SSL_session_reused(m_ssl) == 1;
}

TdsTlsChannel::~TdsTlsChannel()
{
    // Clients close the socket without ending TLS; like SQL Server, the session stays
    // resumable all the same (OpenSSL would drop it from the cache otherwise).
    if (SSL_is_init_finished(m_ssl)) {
        SSL_set_quiet_shutdown(m_ssl, 1);
        SSL_shutdown(m_ssl);
    }
    SSL_free(m_ssl); // frees both BIOs
}

QByteArray TdsTlsChannel::takeOutgoing()
{
    QByteArray out;
    char buffer[16384];
    int read = 0;
    while ((read = BIO_read(m_out, buffer, sizeof buffer)) > 0)
        out.append(buffer, read);
    return out;
}

void TdsTlsChannel::noteError(const char *what, int result)
{
    const int code = SSL_get_error(m_ssl, result);
    char text[256] = {};
    const unsigned long queued = ERR_get_error();
    if (queued)
        ERR_error_string_n(queued, text, sizeof text);
    ERR_clear_error();
    m_error = QStringLiteral("%1 failed (SSL error %2): %3").arg(QLatin1String(what)).arg(code).arg(QLatin1String(text));
}

TdsTlsChannel::Progress TdsTlsChannel::handshake(const QByteArray &incoming, QByteArray &outgoing)
{
    if (!incoming.isEmpty())
        BIO_write(m_in, incoming.constData(), int(incoming.size()));
    const int result = SSL_do_handshake(m_ssl);
    outgoing.append(takeOutgoing());
    if (result == 1)
        return Progress::Done;
    const int code = SSL_get_error(m_ssl, result);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
        return Progress::NeedMore;
    noteError("TLS handshake", result);
    return Progress::Failed;
}

bool TdsTlsChannel::decrypt(const QByteArray &incoming, QByteArray &plain)
{
    if (!incoming.isEmpty())
        BIO_write(m_in, incoming.constData(), int(incoming.size()));
    char buffer[16384];
    for (;;) {
        const int read = SSL_read(m_ssl, buffer, sizeof buffer);
        if (read > 0) {
            plain.append(buffer, read);
            continue;
        }
        const int code = SSL_get_error(m_ssl, read);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
            return true;
        if (code == SSL_ERROR_ZERO_RETURN) {
            m_error = QStringLiteral("the client closed TLS");
            return false;
        }
        noteError("TLS read", read);
        return false;
    }
}

QByteArray TdsTlsChannel::encrypt(const QByteArray &plain)
{
    qsizetype offset = 0;
    while (offset < plain.size()) {
        const int chunk = int(std::min<qsizetype>(plain.size() - offset, 16384));
        const int written = SSL_write(m_ssl, plain.constData() + offset, chunk);
        if (written <= 0) {
            noteError("TLS write", written);
            break;
        }
        offset += written;
    }
    return takeOutgoing();
}

QString TdsTlsChannel::protocolVersion() const
{
    return QString::fromLatin1(SSL_get_version(m_ssl));
}

}
