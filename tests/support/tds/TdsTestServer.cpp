#include "support/tds/TdsTestServer.h"

#include "support/tds/TdsServerSession.h"
#include "support/tds/TdsServerState.h"
#include "support/tls/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <openssl/crypto.h>

#include <stdexcept>

namespace Tarnwell::Testing {

TdsLoginAnswer TdsLoginAnswer::routeTo(const QString &host, std::uint16_t port)
{
    TdsLoginAnswer answer;
    answer.route = TdsRoute{host, port};
    return answer;
}

TdsLoginAnswer TdsLoginAnswer::loginFailed(const QString &user)
{
    return refuse({TdsMessage{18456, QStringLiteral("Login failed for user '%1'.").arg(user), 14, 1, 1, {}}});
}

TdsLoginAnswer TdsLoginAnswer::databaseUnavailable(const QString &database, const QString &user)
{
    return refuse(
        {TdsMessage{4060, QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(database), 11,
                    1, 1, {}},
         TdsMessage{18456, QStringLiteral("Login failed for user '%1'.").arg(user), 14, 1, 1, {}}});
}

TdsLoginAnswer TdsLoginAnswer::refuse(const QList<TdsMessage> &errors)
{
    TdsLoginAnswer answer;
    answer.kind = Kind::Refuse;
    answer.messages = errors;
    return answer;
}

TdsLoginAnswer TdsLoginAnswer::close()
{
    TdsLoginAnswer answer;
    answer.kind = Kind::Close;
    return answer;
}

TdsLoginAnswer TdsLoginAnswer::silent()
{
    TdsLoginAnswer answer;
    answer.kind = Kind::Silent;
    return answer;
}

// The listener in the server's thread; sessions are its children.
class TdsListener : public QObject
{
public:
    explicit TdsListener(std::shared_ptr<TdsServerState> state) : m_state(std::move(state))
    {
        m_server.setParent(this);
        connect(&m_server, &QTcpServer::newConnection, this, &TdsListener::accept);
    }

    bool listen(std::uint16_t port, QString &error)
    {
        if (m_server.listen(QHostAddress::LocalHost, port))
            return true;
        error = m_server.errorString();
        return false;
    }

    std::uint16_t port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            int id;
            {
                QMutexLocker lock(&m_state->mutex);
                id = ++m_state->connections;
                ++m_state->openConnections;
            }
            new TdsServerSession(m_state, socket, id, this);
        }
    }

    std::shared_ptr<TdsServerState> m_state;
    QTcpServer m_server;
};

class TdsServerCore
{
public:
    std::shared_ptr<TdsServerState> state = std::make_shared<TdsServerState>();
    std::unique_ptr<TestCertificates> certificates;
    QThread thread;
    TdsListener *listener = nullptr;
    std::uint16_t port = 0;
};

TdsTestServer::TdsTestServer() : m_core(std::make_unique<TdsServerCore>())
{
    m_core->thread.setObjectName(QStringLiteral("TdsTestServer"));
    // The thread's TLS state (its random generators) is freed on the thread as it ends:
    // wait() returns before the library's own exit handler runs, and a program that ends
    // right then would report that state as leaked.
    QObject::connect(&m_core->thread, &QThread::finished, [] { OPENSSL_thread_stop(); });
}

TdsTestServer::~TdsTestServer()
{
    stop();
}

void TdsTestServer::start(std::uint16_t port)
{
    if (m_core->listener)
        throw std::runtime_error("the TDS test server is already running");
    {
        QMutexLocker lock(&m_core->state->mutex);
        if (!m_core->state->tlsContext) {
            lock.unlock();
            m_core->certificates = std::make_unique<TestCertificates>();
            auto context = m_core->certificates->serverContext(TestCertificateKind::SelfSigned);
            lock.relock();
            if (!m_core->state->tlsContext)
                m_core->state->tlsContext = context;
        }
    }
    m_core->thread.start();
    auto *listener = new TdsListener(m_core->state);
    listener->moveToThread(&m_core->thread);
    bool listening = false;
    QString error;
    QMetaObject::invokeMethod(
        listener, [&] { listening = listener->listen(port, error); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
        m_core->thread.quit();
        m_core->thread.wait();
        throw std::runtime_error("the TDS test server cannot listen: " + error.toStdString());
    }
    std::uint16_t bound = 0;
    QMetaObject::invokeMethod(listener, [&] { bound = listener->port(); }, Qt::BlockingQueuedConnection);
    m_core->listener = listener;
    m_core->port = bound;
}

void TdsTestServer::stop()
{
    if (!m_core->listener)
        return;
    TdsListener *listener = m_core->listener;
    QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_core->listener = nullptr;
    m_core->thread.quit();
    m_core->thread.wait();
}

std::uint16_t TdsTestServer::port() const
{
    return m_core->port;
}

#define TDS_LOCKED QMutexLocker lock(&m_core->state->mutex); auto &s = *m_core->state

void TdsTestServer::setEncryption(TdsEncryption encryption) { TDS_LOCKED; s.encryption = encryption; }
void TdsTestServer::setTlsContext(std::shared_ptr<SSL_CTX> context) { TDS_LOCKED; s.tlsContext = std::move(context); }
void TdsTestServer::setConnectionFault(TdsConnectionFault fault) { TDS_LOCKED; s.fault = fault; }
void TdsTestServer::setTls13Allowed(bool allowed) { TDS_LOCKED; s.tls13 = allowed; }
void TdsTestServer::setIgnoreAttention(bool ignore) { TDS_LOCKED; s.ignoreAttention = ignore; }
void TdsTestServer::setAttentionInOneDone(bool oneDone) { TDS_LOCKED; s.attentionInOneDone = oneDone; }
void TdsTestServer::setLiteralEncryptionAnswer(bool literal) { TDS_LOCKED; s.literalEncryption = literal; }
void TdsTestServer::setGrantedPacketSize(int size) { TDS_LOCKED; s.grantedPacketSize = size; }
void TdsTestServer::setFedAuthRequiredAnswer(std::uint8_t value) { TDS_LOCKED; s.fedAuthRequiredAnswer = value; }
void TdsTestServer::setServerName(const QString &name) { TDS_LOCKED; s.serverName = name; }

void TdsTestServer::setProductVersion(const QString &version, const QString &edition)
{
    TDS_LOCKED;
    s.productVersion = version;
    s.edition = edition;
}

void TdsTestServer::addLogin(const QString &user, const QString &password) { TDS_LOCKED; s.logins.append({user, password}); }
void TdsTestServer::setDatabases(const QStringList &databases) { TDS_LOCKED; s.databases = databases; }
void TdsTestServer::setExpectedAccessToken(const QString &token) { TDS_LOCKED; s.expectedAccessToken = token; }

void TdsTestServer::setFedAuthInfo(const QString &stsUrl, const QString &spn)
{
    TDS_LOCKED;
    s.stsUrl = stsUrl;
    s.spn = spn;
}

void TdsTestServer::setTokenLoginName(const QString &name) { TDS_LOCKED; s.tokenLoginName = name; }
void TdsTestServer::setRouting(std::optional<TdsRoute> route) { TDS_LOCKED; s.route = std::move(route); }
void TdsTestServer::queueLoginAnswer(const TdsLoginAnswer &answer) { TDS_LOCKED; s.loginQueue.append(answer); }

void TdsTestServer::setSspiAcceptorFactory(std::function<std::unique_ptr<TdsSspiAcceptor>()> factory)
{
    TDS_LOCKED;
    s.sspiAcceptorFactory = std::move(factory);
}

void TdsTestServer::setLoginHandler(std::function<std::optional<TdsLoginAnswer>(const TdsLoginRecord &)> handler)
{
    TDS_LOCKED;
    s.loginHandler = std::move(handler);
}

void TdsTestServer::addBatch(const QString &text, const TdsResponse &response, int times)
{
    const QString wanted = text.trimmed();
    addBatch([wanted](const QString &batch) { return batch.trimmed() == wanted; }, response, times);
}

void TdsTestServer::addBatch(std::function<bool(const QString &)> matches, const TdsResponse &response, int times)
{
    TDS_LOCKED;
    TdsBatchScript script;
    script.id = s.nextScriptId++;
    script.matches = std::move(matches);
    script.response = response;
    script.remaining = times < 0 ? -1 : times;
    if (times != 0)
        s.scripts.append(script);
}

void TdsTestServer::addBatchHandler(std::function<std::optional<TdsResponse>(const TdsBatchContext &)> handler)
{
    TDS_LOCKED;
    TdsBatchScript script;
    script.id = s.nextScriptId++;
    script.handler = std::move(handler);
    s.scripts.append(script);
}

void TdsTestServer::setUnscriptedResponse(const TdsResponse &response) { TDS_LOCKED; s.unscripted = response; }

void TdsTestServer::queueTransactionResponse(TdsTransactionRequestKind kind, const TdsResponse &response)
{
    TDS_LOCKED;
    s.transactionQueue[kind].append(response);
}

int TdsTestServer::connectionCount() const { TDS_LOCKED; return s.connections; }
int TdsTestServer::openConnectionCount() const { TDS_LOCKED; return s.openConnections; }
int TdsTestServer::attentionCount() const { TDS_LOCKED; return s.attentions; }
QList<TdsPreloginRecord> TdsTestServer::prelogins() const { TDS_LOCKED; return s.prelogins; }
QList<TdsLoginRecord> TdsTestServer::logins() const { TDS_LOCKED; return s.loginRecords; }
QList<TdsBatchRecord> TdsTestServer::batches() const { TDS_LOCKED; return s.batches; }

QStringList TdsTestServer::batchTexts() const
{
    TDS_LOCKED;
    QStringList texts;
    for (const TdsBatchRecord &batch : s.batches)
        texts.append(batch.text);
    return texts;
}

QList<TdsTransactionRecord> TdsTestServer::transactionRequests() const { TDS_LOCKED; return s.transactions; }
QList<TdsSessionRecord> TdsTestServer::sessions() const { TDS_LOCKED; return s.sessions.values(); }
QStringList TdsTestServer::tlsErrors() const { TDS_LOCKED; return s.tlsErrors; }
QStringList TdsTestServer::protocolErrors() const { TDS_LOCKED; return s.protocolErrors; }

void TdsTestServer::clearRecords()
{
    TDS_LOCKED;
    s.prelogins.clear();
    s.loginRecords.clear();
    s.batches.clear();
    s.transactions.clear();
    s.tlsErrors.clear();
    s.protocolErrors.clear();
    s.attentions = 0;
}

#undef TDS_LOCKED

bool TdsTestServer::waitUntil(const std::function<bool()> &condition, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}
