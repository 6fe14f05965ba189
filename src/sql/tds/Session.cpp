#include "sql/tds/Session.h"

#include "core/Errors.h"
#include "core/diagnostics/KnownSecrets.h"
#include "sql/tds/BrowserClient.h"
#include "sql/tds/ByteCursor.h"
#include "sql/tds/FedAuthTokenMessage.h"
#include "sql/tds/Login7Message.h"
#include "sql/tds/PacketWriter.h"
#include "sql/tds/SqlException.h"
#include "sql/tds/TransactionManagerRequest.h"

#include <QHostInfo>
#include <QSysInfo>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace Tarnwell::Sql::Tds {

namespace {

// The oldest TDS version whose token layout the decoders read (7.2: eight-byte row counts).
constexpr std::uint32_t OldestTdsVersion = 0x72090002;
// A PRELOGIN answer is a few dozen bytes; more is not a PRELOGIN answer.
constexpr qsizetype MaxPreloginBytes = 64 * 1024;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    Core::secureZero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

QString describeServer(const QString &host, std::uint16_t port)
{
    return QStringLiteral("%1, port %2").arg(host).arg(port);
}

}

Session::Session(SessionSettings settings)
    : m_settings(std::move(settings)), m_tokens(m_settings.maxValueBytes)
{
}

Session::~Session()
{
    dropSocket();
}

QString Session::tlsProtocol() const
{
    return m_tls ? m_tls->protocol() : QString();
}

void Session::dropSocket()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_tls.reset();
    m_tlsActive = false;
    m_packets.clear();
    m_tokens.reset();
}

void Session::close()
{
    dropSocket();
    m_state = State::Closed;
    m_transaction = 0;
}

void Session::resetConnectionState()
{
    dropSocket();
    m_route.reset();
    m_transaction = 0;
    m_packetSize = PacketWriter::PreloginPacketSize;
    m_serverVersion.clear();
    m_database.clear();
}

void Session::throwConnectionLost()
{
    const QString cause = m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError
        ? m_socket->errorString()
        : QStringLiteral("The server closed the connection.");
    dropSocket();
    m_state = State::Broken;
    throw SqlException(QStringLiteral("The connection to the server was closed."), SqlFailure::Network,
                       std::make_exception_ptr(Core::IOException(cause)));
}

// ---------------------------------------------------------------------------------------------
// Opening

QCoro::Task<void> Session::openAsync(std::stop_token token)
{
    auto self = shared_from_this();
    if (m_state != State::Closed && m_state != State::Broken)
        throw Core::InvalidOperationException(QStringLiteral("The connection is already open."));
    const SessionSettings &s = m_settings;
    const bool sqlLogin = !s.userName.trimmed().isEmpty();
    const int signIns = int(sqlLogin) + int(bool(s.accessTokenCallback)) + int(s.integratedSecurity);
    if (signIns == 0)
        throw SqlException(QStringLiteral("The connection has no sign-in: give a SQL login, an access token callback "
                                          "or integrated security."),
                           SqlFailure::Setup);
    if (signIns > 1)
        throw SqlException(QStringLiteral("The connection has more than one sign-in; give exactly one."), SqlFailure::Setup);
    if (s.integratedSecurity && !s.integratedAuthenticator)
        throw SqlException(QStringLiteral("Windows integrated sign-in is not available on this computer."), SqlFailure::Setup);

    DataSource source = DataSource::parse(s.dataSource);
    const auto seconds = s.connectTimeout.count();
    const QDeadlineTimer deadline = seconds > 0 ? QDeadlineTimer(std::chrono::seconds(seconds)) : QDeadlineTimer(QDeadlineTimer::Forever);
    m_state = State::Opening;
    try {
        for (int hop = 0;; ++hop) {
            std::optional<RoutingTarget> route;
            co_await openOnceAsync(source, deadline, token, route);
            if (!route)
                break;
            if (hop + 1 > MaxRoutingHops)
                throw SqlException(QStringLiteral("The server redirected the connection more than %1 times.").arg(MaxRoutingHops),
                                   SqlFailure::Network);
            // Routing: a fresh connection to the named server, with its own PRELOGIN, TLS and login.
            resetConnectionState();
            source = DataSource();
            source.host = route->server.section(QLatin1Char('\\'), 0, 0);
            source.port = route->port;
        }
        m_state = State::Idle;
        co_return;
    } catch (const CallbackFailure &failure) {
        close();
        std::rethrow_exception(failure.error);
    } catch (const Interrupted &interrupted) {
        close();
        if (interrupted.reason == WakeReason::Stopped)
            throw Core::OperationCanceledException(QStringLiteral("Opening the connection was cancelled."));
        throw SqlException(QStringLiteral("The connection to %1 could not be opened within %2 seconds.").arg(s.dataSource.trimmed()).arg(seconds),
                           SqlFailure::Timeout, std::make_exception_ptr(Core::TimeoutException(QStringLiteral("Connect time-out."))));
    } catch (const SqlException &) {
        close();
        throw;
    } catch (const ProtocolException &error) {
        close();
        throw SqlException(error.message(), SqlFailure::Protocol, std::current_exception());
    } catch (const TlsException &error) {
        close();
        throw SqlException(error.message(), SqlFailure::Tls, std::current_exception());
    } catch (const Core::TimeoutException &) {
        close();
        throw SqlException(QStringLiteral("The connection to %1 could not be opened within %2 seconds.").arg(s.dataSource.trimmed()).arg(seconds),
                           SqlFailure::Timeout, std::current_exception());
    } catch (...) {
        close();
        throw;
    }
}

QCoro::Task<void> Session::openOnceAsync(const DataSource &source, QDeadlineTimer deadline, std::stop_token token,
                                         std::optional<RoutingTarget> &route)
{
    const QList<QHostAddress> addresses = co_await resolveAsync(source.host, deadline, token);
    std::uint16_t port = source.portOrDefault();
    if (source.needsBrowser())
        port = co_await BrowserClient::instancePortAsync(addresses, source.host, source.instance, m_settings.browserPort,
                                                         deadline, token);
    co_await connectAsync(addresses, source.host, port, deadline, token);
    m_host = source.host;
    const PreloginResponse prelogin = co_await preloginAsync(source.instance, deadline, token);
    co_await tlsHandshakeAsync(source.host, deadline, token);
    route = co_await loginAsync(source, port, prelogin, deadline, token);
}

QCoro::Task<QList<QHostAddress>> Session::resolveAsync(QString host, QDeadlineTimer deadline, std::stop_token token)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return QList<QHostAddress>{literal};

    struct Lookup
    {
        std::optional<QHostInfo> info;
    };
    auto lookup = std::make_shared<Lookup>();
    AsyncWait wait(deadline, token);
    auto wake = wait.waker();
    QObject receiver;
    const int id = QHostInfo::lookupHost(host, &receiver, [lookup, wake](const QHostInfo &info) {
        lookup->info = info;
        wake();
    });
    // The lookup answers exactly once; the wait ends with it, the deadline or a stop.
    if (!lookup->info) {
        const WakeReason reason = co_await wait;
        if (!lookup->info) {
            QHostInfo::abortHostLookup(id);
            throw Interrupted{reason == WakeReason::Woken ? WakeReason::TimedOut : reason};
        }
    }
    if (lookup->info->error() != QHostInfo::NoError || lookup->info->addresses().isEmpty())
        throw SqlException(QStringLiteral("The server name \"%1\" could not be found: %2.").arg(host, lookup->info->errorString()),
                           SqlFailure::Network, std::make_exception_ptr(Core::IOException(lookup->info->errorString())));
    co_return lookup->info->addresses();
}

QCoro::Task<void> Session::connectAsync(QList<QHostAddress> addresses, QString host, std::uint16_t port,
                                        QDeadlineTimer deadline, std::stop_token token)
{
    QStringList problems;
    for (const QHostAddress &address : addresses) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(address, port);
        while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
            AsyncWait wait(deadline, token);
            wait.on(socket.get(), &QAbstractSocket::connected).on(socket.get(), &QAbstractSocket::errorOccurred);
            wait.on(socket.get(), &QAbstractSocket::disconnected);
            const WakeReason reason = co_await wait;
            if (reason != WakeReason::Woken) {
                socket->abort();
                throw Interrupted{reason};
            }
            if (socket->error() != QAbstractSocket::UnknownSocketError && socket->state() != QAbstractSocket::ConnectedState)
                break;
        }
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            // While the caller works between reads, TCP holds the server back instead of memory.
            socket->setReadBufferSize(ReadBufferBytes);
            m_socket = std::move(socket);
            co_return;
        }
        problems.append(QStringLiteral("%1: %2").arg(address.toString(), socket->errorString()));
    }
    const QString causes = problems.join(QStringLiteral("; "));
    throw SqlException(QStringLiteral("Could not connect to %1 (%2).").arg(describeServer(host, port), causes), SqlFailure::Network,
                       std::make_exception_ptr(Core::IOException(causes)));
}

QCoro::Task<PreloginResponse> Session::preloginAsync(QString instance, QDeadlineTimer deadline, std::stop_token token)
{
    PreloginRequest request;
    request.encryption = EncryptionOption::On;
    request.instance = instance;
    request.threadId = std::uint32_t(::getpid());
    request.fedAuthRequired = bool(m_settings.accessTokenCallback);
    co_await writeAsync(PacketWriter::frame(PacketType::Prelogin, PreloginMessage::encode(request), PacketWriter::PreloginPacketSize),
                        deadline, token);
    QByteArray answer;
    for (;;) {
        const Packet packet = co_await readPacketAsync(deadline, token);
        answer += packet.payload;
        if (answer.size() > MaxPreloginBytes)
            throwMalformed(QStringLiteral("the PRELOGIN answer is too long"));
        if (packet.header.isEndOfMessage())
            break;
    }
    const PreloginResponse response = PreloginMessage::decode(answer);
    if (response.encryption != EncryptionOption::On && response.encryption != EncryptionOption::Required)
        throw SqlException(QStringLiteral("The server %1 does not offer encryption, which this program requires; "
                                          "nothing was sent to it.")
                               .arg(m_host),
                           SqlFailure::Setup);
    if (!instance.isEmpty() && response.instanceResult != 0)
        throw SqlException(QStringLiteral("The server %1 is not the instance %2.").arg(m_host, instance), SqlFailure::Setup);
    co_return response;
}

QCoro::Task<void> Session::tlsHandshakeAsync(QString host, QDeadlineTimer deadline, std::stop_token token)
{
    TlsOptions options;
    options.hostName = host;
    options.trustServerCertificate = m_settings.trustServerCertificate;
    options.extraCaFile = m_settings.extraCaFile;
    options.port = m_socket ? m_socket->peerPort() : 0;
    m_tls = std::make_unique<TlsChannel>(options);
    QByteArray incoming;
    for (;;) {
        QByteArray out;
        const bool done = m_tls->handshake(incoming, out);
        incoming.clear();
        if (!out.isEmpty())
            co_await writeAsync(PacketWriter::frame(PacketType::Prelogin, out, PacketWriter::PreloginPacketSize), deadline, token);
        if (done)
            break;
        const Packet packet = co_await readPacketAsync(deadline, token);
        incoming = packet.payload;
    }
    if (m_packets.buffered() > 0)
        throwMalformed(QStringLiteral("the server sent more than its TLS handshake"));
    m_tlsActive = true;
}

QCoro::Task<std::optional<RoutingTarget>> Session::loginAsync(const DataSource &source, std::uint16_t port,
                                                              const PreloginResponse &prelogin, QDeadlineTimer deadline,
                                                              std::stop_token token)
{
    const SessionSettings &s = m_settings;
    Login7Request request;
    request.packetSize = std::uint32_t(std::clamp(s.packetSize, PacketWriter::MinimumPacketSize, PacketWriter::MaximumPacketSize));
    request.clientProcessId = std::uint32_t(::getpid());
    request.hostName = QSysInfo::machineHostName().left(128);
    request.applicationName = s.applicationName.left(128);
    request.serverName = source.instance.isEmpty() ? source.host : source.host + QLatin1Char('\\') + source.instance;
    request.libraryName = QString::fromLatin1(LibraryName);
    request.database = s.database.trimmed();
    if (s.accessTokenCallback) {
        request.fedAuth = FedAuthFeature{prelogin.fedAuthRequired.value_or(false), FedAuthFeature::WorkflowDefault};
    } else if (s.integratedSecurity) {
        request.integratedSecurity = true;
        // SQL Server registers its TCP service as MSSQLSvc/host:port; the port is always known
        // here (given, the default, or found through the browser).
        const QString spn = QStringLiteral("MSSQLSvc/%1:%2").arg(source.host).arg(port);
        request.sspi = co_await s.integratedAuthenticator->initialTokenAsync(spn, token);
    } else {
        request.userName = s.userName.trimmed();
        request.password = s.password ? &*s.password : nullptr;
    }
    co_await writeSecretAsync(PacketType::Login7, Login7Message::encode(request), deadline, token);

    SqlErrors errors;
    bool accepted = false;
    std::optional<FedAuthInfoToken> fedAuthInfo;
    std::optional<QByteArray> challenge;
    for (;;) {
        std::optional<Token> item = co_await readTokenAsync(deadline, token);
        if (!item) {
            if (!errors.isEmpty())
                throw SqlException(errors);
            if (accepted) {
                // The server's last SSPI token (its proof in mutual authentication) comes with
                // LOGINACK: the authenticator checks it; a failure there fails the open.
                if (challenge && s.integratedAuthenticator)
                    co_await s.integratedAuthenticator->continueAsync(*challenge, token);
                break;
            }
            if (fedAuthInfo) {
                if (!s.accessTokenCallback)
                    throwMalformed(QStringLiteral("the server asked for an access token it was not offered"));
                if (!isAllowedAccessTokenResource(fedAuthInfo->spn))
                    throw SqlException(QStringLiteral("The server asked for an access token for \"%1\", which is not an Azure SQL "
                                                      "resource; no token was requested and the connection was refused.")
                                           .arg(fedAuthInfo->spn),
                                       SqlFailure::Setup);
                const Core::SecretText accessToken = co_await accessTokenAsync(fedAuthInfo->spn, fedAuthInfo->stsUrl, deadline, token);
                fedAuthInfo.reset();
                co_await writeSecretAsync(PacketType::FedAuthToken, FedAuthTokenMessage::encode(accessToken), deadline, token);
                continue;
            }
            if (challenge) {
                if (!s.integratedAuthenticator)
                    throwMalformed(QStringLiteral("the server sent an SSPI challenge it was not offered"));
                QByteArray answer = co_await s.integratedAuthenticator->continueAsync(*challenge, token);
                challenge.reset();
                if (answer.isEmpty())
                    throw SqlException(QStringLiteral("Windows integrated sign-in had no answer to the server's challenge."),
                                       SqlFailure::Setup);
                co_await writeSecretAsync(PacketType::Sspi, std::move(answer), deadline, token);
                continue;
            }
            throwMalformed(QStringLiteral("the server ended the login without accepting or refusing it"));
        }
        if (auto *ack = std::get_if<LoginAckToken>(&*item)) {
            if (ack->tdsVersion < OldestTdsVersion)
                throw SqlException(QStringLiteral("The server speaks TDS %1, which is too old for this program.")
                                       .arg(ack->tdsVersion, 8, 16, QLatin1Char('0')),
                                   SqlFailure::Setup);
            m_serverVersion = ack->versionText();
            accepted = true;
        } else if (auto *change = std::get_if<EnvChangeToken>(&*item)) {
            apply(*change);
        } else if (auto *message = std::get_if<MessageToken>(&*item)) {
            // A server may quote what it was sent (a password typed into the user box, as
            // 18456 quotes the user): the login's password never reaches a message.
            if (s.password)
                message->message.message = Core::Diagnostics::KnownSecrets::Mask(message->message.message, *s.password);
            if (message->message.isError())
                errors.append(message->message);
            else if (infoHandler)
                infoHandler(message->message);
        } else if (auto *info = std::get_if<FedAuthInfoToken>(&*item)) {
            fedAuthInfo = *info;
        } else if (auto *sspi = std::get_if<SspiToken>(&*item)) {
            challenge = sspi->data;
        }
    }
    // A copy: QCoro moves from whatever co_return names, members included.
    std::optional<RoutingTarget> route = m_route;
    co_return route;
}

QCoro::Task<Core::SecretText> Session::accessTokenAsync(QString spn, QString stsUrl, QDeadlineTimer deadline,
                                                        std::stop_token token)
{
    struct Shared
    {
        std::optional<Core::SecretText> token;
        std::exception_ptr error;
        std::atomic<bool> done{false};
        std::stop_source source;
        std::function<void()> wake;
    };
    auto shared = std::make_shared<Shared>();
    AsyncWait wait(deadline, token);
    shared->wake = wait.waker();
    // The callback runs on its own; when the open gives up first, it is told through its stop
    // token and its late answer is dropped.
    auto run = [](AccessTokenCallback callback, QString spn, QString stsUrl, std::shared_ptr<Shared> shared) -> QCoro::Task<void> {
        try {
            Core::SecretText accessToken = co_await callback(spn, stsUrl, shared->source.get_token());
            shared->token = std::move(accessToken);
        } catch (...) {
            shared->error = std::current_exception();
        }
        shared->done.store(true, std::memory_order_release);
        shared->wake();
    };
    run(m_settings.accessTokenCallback, spn, stsUrl, shared);
    // The callback finishes exactly once; the wait ends with it, the deadline or a stop.
    if (!shared->done.load(std::memory_order_acquire)) {
        const WakeReason reason = co_await wait;
        if (!shared->done.load(std::memory_order_acquire)) {
            shared->source.request_stop();
            throw Interrupted{reason == WakeReason::Woken ? WakeReason::TimedOut : reason};
        }
    }
    if (shared->error)
        throw CallbackFailure{shared->error};
    if (!shared->token || shared->token->isEmpty())
        throw SqlException(QStringLiteral("The access token callback gave no token."), SqlFailure::Setup);
    co_return std::move(*shared->token);
}

// ---------------------------------------------------------------------------------------------
// Bytes in and out

QCoro::Task<void> Session::writeAsync(QByteArray bytes, QDeadlineTimer deadline, std::stop_token token)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throwConnectionLost();
    const QByteArray wire = m_tlsActive ? m_tls->encrypt(bytes) : bytes;
    m_socket->write(wire);
    while (m_socket && m_socket->bytesToWrite() > 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throwConnectionLost();
        AsyncWait wait(deadline, token);
        wait.on(m_socket.get(), &QIODevice::bytesWritten).on(m_socket.get(), &QAbstractSocket::disconnected);
        wait.on(m_socket.get(), &QAbstractSocket::errorOccurred).on(m_socket.get(), &QObject::destroyed);
        const WakeReason reason = co_await wait;
        if (reason != WakeReason::Woken)
            throw Interrupted{reason};
    }
    if (!m_socket)
        throwConnectionLost();
}

QCoro::Task<void> Session::writeSecretAsync(PacketType type, QByteArray bytes, QDeadlineTimer deadline, std::stop_token token)
{
    // Login messages may hold a password or a token: every copy is wiped once sent.
    QByteArray framed;
    try {
        framed = PacketWriter::frame(type, bytes, std::max(m_packetSize, PacketWriter::PreloginPacketSize));
    } catch (...) {
        wipe(bytes);
        throw;
    }
    wipe(bytes);
    std::exception_ptr failure;
    try {
        co_await writeAsync(framed, deadline, token);
    } catch (...) {
        failure = std::current_exception();
    }
    wipe(framed);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<Packet> Session::readPacketAsync(QDeadlineTimer deadline, std::stop_token token)
{
    for (;;) {
        if (auto packet = m_packets.next())
            co_return std::move(*packet);
        co_await receiveAsync(deadline, token);
    }
}

// Waits for bytes from the server and hands them, decrypted, to the packet reader.
QCoro::Task<void> Session::receiveAsync(QDeadlineTimer deadline, std::stop_token token)
{
    for (;;) {
        if (!m_socket)
            throwConnectionLost();
        if (const qint64 available = m_socket->bytesAvailable(); available > 0) {
            if (m_tlsActive) {
                // OpenSSL takes the records from the socket's buffer itself.
                m_tls->decryptAppend(*m_socket, m_packets.appendTarget());
                if (m_tls->closed())
                    throwConnectionLost();
                co_return;
            }
            // One buffer for every read: a fresh one each time costs an allocation of up to
            // the socket's read buffer and its first-touch page faults.
            m_received.resize(qsizetype(available));
            m_received.resize(qsizetype(std::max<qint64>(m_socket->read(m_received.data(), available), 0)));
            m_packets.feed(m_received);
            co_return;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throwConnectionLost();
        AsyncWait wait(deadline, token);
        wait.on(m_socket.get(), &QIODevice::readyRead).on(m_socket.get(), &QAbstractSocket::disconnected);
        wait.on(m_socket.get(), &QAbstractSocket::errorOccurred).on(m_socket.get(), &QObject::destroyed);
        const WakeReason reason = co_await wait;
        if (reason != WakeReason::Woken)
            throw Interrupted{reason};
    }
}

QCoro::Task<std::optional<Token>> Session::readTokenAsync(QDeadlineTimer deadline, std::stop_token token)
{
    for (;;) {
        Token item;
        switch (m_tokens.next(item)) {
        case TokenReader::Status::Token:
            co_return std::optional<Token>(std::move(item));
        case TokenReader::Status::EndOfMessage:
            co_return std::nullopt;
        case TokenReader::Status::NeedMore:
        case TokenReader::Status::Row: // only nextRow gives it
            break;
        }
        if (!feedReceivedPacket())
            co_await receiveAsync(deadline, token);
    }
}

bool Session::feedReceivedPacket()
{
    // Payloads go from the packet buffer to the token reader without a copy between.
    std::optional<PacketView> packet = m_packets.nextView();
    if (!packet)
        return false;
    if (packet->header.type != PacketType::TabularResult)
        throwMalformed(QStringLiteral("a reply came in a packet of type %1").arg(int(packet->header.type)));
    m_tokens.feedView(packet->payload, packet->header.isEndOfMessage());
    return true;
}

void Session::apply(const EnvChangeToken &change)
{
    switch (change.type) {
    case EnvChangeType::Database:
        m_database = change.newValue;
        break;
    case EnvChangeType::Language:
        m_language = change.newValue;
        break;
    case EnvChangeType::PacketSize: {
        bool ok = false;
        const int size = change.newValue.toInt(&ok);
        if (ok && size >= PacketWriter::MinimumPacketSize && size <= PacketWriter::MaximumPacketSize)
            m_packetSize = size;
        break;
    }
    case EnvChangeType::SqlCollation:
        if (change.newBytes.size() == qsizetype(Collation::Size)) {
            ByteCursor cursor(change.newBytes);
            m_collation = Collation::read(cursor);
        }
        break;
    case EnvChangeType::BeginTransaction:
        m_transaction = change.descriptor();
        break;
    case EnvChangeType::CommitTransaction:
    case EnvChangeType::RollbackTransaction:
    case EnvChangeType::DefectTransaction:
    case EnvChangeType::TransactionEnded:
        m_transaction = 0;
        break;
    case EnvChangeType::Routing:
        m_route = change.routing;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void Session::abandonResponse()
{
    if (m_state == State::Pending)
        m_abandoned = true;
}

void Session::rollBackLater(TransactionDescriptor descriptor)
{
    if (descriptor != 0 && descriptor == m_transaction)
        m_pendingRollback = descriptor;
}

void Session::throwInterruptedRequest(WakeReason reason)
{
    if (reason == WakeReason::Stopped)
        throw Core::OperationCanceledException(QStringLiteral("The command was cancelled."));
    const QString text = m_requestTimeoutSeconds > 0
        ? QStringLiteral("The command did not finish within its time-out of %1 seconds and was cancelled.").arg(m_requestTimeoutSeconds)
        : QStringLiteral("The command did not finish within its time-out and was cancelled.");
    throw SqlException(text, SqlFailure::Timeout, std::make_exception_ptr(Core::TimeoutException(text)));
}

QCoro::Task<void> Session::settleAsync(QDeadlineTimer deadline, std::stop_token token)
{
    if (m_state == State::Pending && m_abandoned)
        co_await cancelResponseAsync();
    if (m_pendingRollback != 0 && m_state == State::Idle) {
        const TransactionDescriptor descriptor = m_pendingRollback;
        m_pendingRollback = 0;
        if (descriptor == m_transaction) {
            m_state = State::Pending;
            co_await writeAsync(PacketWriter::frame(PacketType::TransactionManager, TransactionManagerRequest::rollback(descriptor), m_packetSize),
                                deadline, token);
            // The rollback's own messages are of no interest to the next request. (A co_await
            // used directly as a loop condition leaks the frame with GCC 12: bind it first.)
            for (;;) {
                const std::optional<Token> item = co_await nextTokenAsync(deadline, token);
                if (!item)
                    break;
            }
        }
    }
    m_pendingRollback = 0;
}

QCoro::Task<void> Session::beginRequestAsync(PacketType type, PayloadBuilder payload, QDeadlineTimer deadline,
                                             std::stop_token token, int timeoutSeconds)
{
    auto self = shared_from_this();
    if (!isOpen())
        throw Core::InvalidOperationException(QStringLiteral("The connection is not open."));
    if (token.stop_requested())
        throw Core::OperationCanceledException(QStringLiteral("The command was cancelled."));
    m_requestTimeoutSeconds = timeoutSeconds;
    try {
        co_await settleAsync(deadline, token);
    } catch (const Interrupted &interrupted) {
        dropSocket();
        m_state = State::Broken;
        throwInterruptedRequest(interrupted.reason);
    }
    if (m_state == State::Pending)
        throw Core::InvalidOperationException(QStringLiteral("The connection is still reading the reply of another command."));
    if (!isOpen())
        throwConnectionLost();
    m_state = State::Pending;
    m_abandoned = false;
    m_tokens.setKeepRows(true);
    m_tokens.setBinaryBytesKept(-1);
    try {
        co_await writeAsync(PacketWriter::frame(type, payload(m_transaction), m_packetSize), deadline, token);
    } catch (const Interrupted &interrupted) {
        // Part of the request may be out: the connection cannot be trusted any more.
        dropSocket();
        m_state = State::Broken;
        throwInterruptedRequest(interrupted.reason);
    } catch (const TlsException &error) {
        dropSocket();
        m_state = State::Broken;
        throw SqlException(error.message(), SqlFailure::Tls, std::current_exception());
    }
}

QCoro::Task<std::optional<Token>> Session::nextTokenAsync(QDeadlineTimer deadline, std::stop_token token)
{
    auto self = shared_from_this();
    if (m_state == State::Idle)
        co_return std::nullopt;
    if (m_state != State::Pending)
        throw SqlException(QStringLiteral("The connection was closed."), SqlFailure::Network);
    std::optional<WakeReason> interruption;
    try {
        for (;;) {
            std::optional<Token> item = co_await readTokenAsync(deadline, token);
            if (!item) {
                m_state = State::Idle;
                co_return std::nullopt;
            }
            if (auto *change = std::get_if<EnvChangeToken>(&*item))
                apply(*change);
            if (auto *message = std::get_if<MessageToken>(&*item); message && !message->message.isError()) {
                if (infoHandler)
                    infoHandler(message->message);
                continue;
            }
            co_return item;
        }
    } catch (const Interrupted &interrupted) {
        interruption = interrupted.reason;
    } catch (const ProtocolException &error) {
        dropSocket();
        m_state = State::Broken;
        throw SqlException(error.message(), SqlFailure::Protocol, std::current_exception());
    } catch (const TlsException &error) {
        dropSocket();
        m_state = State::Broken;
        throw SqlException(error.message(), SqlFailure::Tls, std::current_exception());
    }
    co_await cancelResponseAsync();
    throwInterruptedRequest(*interruption);
}

bool Session::tryNextToken(std::optional<Token> &item)
{
    return tryNextRow(nullptr, item) != Received::Nothing;
}

Session::Received Session::tryNextRow(QList<SqlValue> *row, std::optional<Token> &item)
{
    if (m_state != State::Pending)
        return Received::Nothing; // nextTokenAsync answers for the other states
    try {
        for (;;) {
            Token &token = m_token;
            switch (row ? m_tokens.nextRow(token, *row) : m_tokens.next(token)) {
            case TokenReader::Status::NeedMore:
                // The next packet may be here already: no suspension for it.
                if (feedReceivedPacket())
                    continue;
                return Received::Nothing;
            case TokenReader::Status::Row:
                return Received::Row;
            case TokenReader::Status::EndOfMessage:
                m_state = State::Idle;
                item.reset();
                return Received::Token;
            case TokenReader::Status::Token:
                break;
            }
            if (auto *change = std::get_if<EnvChangeToken>(&token))
                apply(*change);
            if (auto *message = std::get_if<MessageToken>(&token); message && !message->message.isError()) {
                if (infoHandler)
                    infoHandler(message->message);
                continue;
            }
            item = std::move(token);
            token = Token(); // drops what the move left behind (a row's values, say)
            return Received::Token;
        }
    } catch (const ProtocolException &error) {
        dropSocket();
        m_state = State::Broken;
        throw SqlException(error.message(), SqlFailure::Protocol, std::current_exception());
    }
}

QCoro::Task<void> Session::finishResponseAsync(QDeadlineTimer deadline, std::stop_token token)
{
    auto self = shared_from_this();
    SqlErrors errors;
    m_tokens.setKeepRows(false);
    while (std::optional<Token> item = co_await nextTokenAsync(deadline, token)) {
        if (auto *message = std::get_if<MessageToken>(&*item))
            errors.append(message->message);
    }
    m_tokens.setKeepRows(true);
    if (!errors.isEmpty())
        throw SqlException(errors);
}

QCoro::Task<void> Session::cancelResponseAsync()
{
    auto self = shared_from_this();
    const QDeadlineTimer deadline(AttentionMilliseconds);
    try {
        co_await writeAsync(PacketWriter::frame(PacketType::Attention, {}, m_packetSize), deadline, {});
        // Read and drop the rest of the reply, up to the DONE that acknowledges the attention.
        m_tokens.setKeepRows(false);
        bool acknowledged = false;
        for (;;) {
            std::optional<Token> item = co_await readTokenAsync(deadline, {});
            if (!item) {
                if (acknowledged)
                    break;
                continue;
            }
            if (auto *change = std::get_if<EnvChangeToken>(&*item))
                apply(*change);
            else if (auto *done = std::get_if<DoneToken>(&*item); done && done->isAttention())
                acknowledged = true;
        }
        m_tokens.setKeepRows(true);
        m_abandoned = false;
        m_state = State::Idle;
    } catch (...) {
        // No acknowledgement in time, or the connection broke: give the connection up.
        dropSocket();
        m_state = State::Broken;
    }
}

}
