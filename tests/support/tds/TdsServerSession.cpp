#include "support/tds/TdsServerSession.h"

#include "support/tds/TdsWire.h"

#include <QRegularExpression>

#include <cstdio>

namespace Tarnwell::Testing {

namespace PacketType = TdsWire::PacketType;
using TdsWire::Reader;
using TdsWire::Writer;

namespace {

// TARNWELL_TDS_TRACE=1 writes what the sessions do to standard error.
bool tracing()
{
    static const bool on = qEnvironmentVariableIntValue("TARNWELL_TDS_TRACE") == 1;
    return on;
}

#define TDS_TRACE(...)                                                                                                  \
    do {                                                                                                                \
        if (tracing())                                                                                                  \
            std::fprintf(stderr, "tds-server %d: %s\n", m_id, qPrintable(QString::asprintf(__VA_ARGS__)));            \
    } while (false)

constexpr int MaxPacketSize = 32767;
constexpr int MinPacketSize = 512;
constexpr std::uint8_t ClientEncryptOff = 0;
constexpr std::uint8_t ClientEncryptOn = 1;
constexpr std::uint8_t ClientEncryptNotSupported = 2;
constexpr std::uint8_t ClientEncryptRequired = 3;

struct Negotiation {
    enum class Tls { None, LoginOnly, Full, Refuse };
    TdsEncryption answer;
    Tls tls;
};

// The ENCRYPTION answer and what follows from it, for the server's setting and the
// client's value (a client that sends none counts as OFF).
Negotiation negotiate(TdsEncryption setting, std::uint8_t client)
{
    using Tls = Negotiation::Tls;
    const bool clientWants = client == ClientEncryptOn || client == ClientEncryptRequired;
    const bool clientCannot = client == ClientEncryptNotSupported;
    switch (setting) {
    case TdsEncryption::NotSupported:
        return {TdsEncryption::NotSupported, Tls::None};
    case TdsEncryption::Off:
        if (clientWants)
            return {TdsEncryption::On, Tls::Full};
        if (clientCannot)
            return {TdsEncryption::NotSupported, Tls::None};
        return {TdsEncryption::Off, Tls::LoginOnly};
    case TdsEncryption::On:
        if (clientCannot)
            return {TdsEncryption::Required, Tls::Refuse};
        return {TdsEncryption::On, Tls::Full};
    case TdsEncryption::Required:
        break;
    }
    return {TdsEncryption::Required, clientCannot ? Tls::Refuse : Tls::Full};
}

// The setting sent as it is, whatever the client asked.
Negotiation literalNegotiation(TdsEncryption setting, std::uint8_t client)
{
    using Tls = Negotiation::Tls;
    if (setting == TdsEncryption::NotSupported || client == ClientEncryptNotSupported)
        return {setting, Tls::None};
    if (setting == TdsEncryption::Off && client == ClientEncryptOff)
        return {setting, Tls::LoginOnly};
    return {setting, Tls::Full};
}

QString deobfuscate(const QByteArray &bytes)
{
    QByteArray plain = bytes;
    for (auto &c : plain) {
        const auto b = std::uint8_t(std::uint8_t(c) ^ 0xA5);
        c = char(std::uint8_t((b << 4) | (b >> 4)));
    }
    return TdsWire::fromUtf16(plain);
}

QByteArray descriptorOf(std::uint64_t descriptor)
{
    Writer w;
    w.u64(descriptor);
    return w.take();
}

}

TdsServerSession::TdsServerSession(std::shared_ptr<TdsServerState> state, QTcpSocket *socket, int id, QObject *parent)
    : QObject(parent), m_state(std::move(state)), m_socket(socket), m_id(id), m_spid(std::uint16_t(50 + id)),
      m_nextDescriptor(0x0000000100000000ULL * std::uint64_t(id) + 1)
{
    m_socket->setParent(this);
    m_delay.setSingleShot(true);
    // A scripted delay is what a test or benchmark times: a coarse timer may stretch it by 5 %.
    m_delay.setTimerType(Qt::PreciseTimer);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        m_waiting = false;
        continueResponse();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &TdsServerSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &TdsServerSession::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_repeatLeft > 0 && m_responding && pumpRepeat())
            continueResponse();
    });
    updateSessionRecord();
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TdsServerSession::onReadyRead, Qt::QueuedConnection);
}

TdsServerSession::~TdsServerSession()
{
    if (m_phase != Phase::Closed) {
        m_phase = Phase::Closed;
        updateSessionRecord();
    }
}

void TdsServerSession::updateSessionRecord()
{
    QMutexLocker lock(&m_state->mutex);
    TdsSessionRecord &record = m_state->sessions[m_id];
    const bool wasOpen = record.connection != 0 && record.open;
    record.connection = m_id;
    record.open = m_phase != Phase::Closed;
    record.loggedIn = m_phase == Phase::LoggedIn;
    record.tls = m_tlsActive;
    record.tlsResumed = m_tlsActive && m_tls && m_tls->resumed();
    record.database = m_database;
    record.inTransaction = m_inTransaction;
    record.transactionDescriptor = m_inTransaction ? m_descriptor : 0;
    if (wasOpen && !record.open)
        --m_state->openConnections;
}

QString TdsServerSession::serverName() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->serverName;
}

QByteArray TdsServerSession::descriptorBytes() const
{
    return descriptorOf(m_inTransaction ? m_descriptor : 0);
}

void TdsServerSession::onDisconnected()
{
    if (m_phase == Phase::Closed) {
        deleteLater();
        return;
    }
    m_delay.stop();
    m_phase = Phase::Closed;
    updateSessionRecord();
    deleteLater();
}

void TdsServerSession::closeNow()
{
    if (m_phase == Phase::Closed)
        return;
    m_delay.stop();
    m_phase = Phase::Closed;
    updateSessionRecord();
    m_socket->abort();
    deleteLater();
}

void TdsServerSession::closeAfterWrite()
{
    if (m_phase == Phase::Closed)
        return;
    m_delay.stop();
    m_phase = Phase::Closed;
    updateSessionRecord();
    m_socket->disconnectFromHost(); // writes what is pending first
}

void TdsServerSession::protocolError(const QString &what)
{
    TDS_TRACE("protocol error: %s", qPrintable(what));
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->protocolErrors.append(QStringLiteral("connection %1: %2").arg(m_id).arg(what));
    }
    closeNow();
}

void TdsServerSession::writeRaw(const QByteArray &bytes)
{
    if (m_phase == Phase::Closed)
        return;
    m_socket->write(m_tlsActive ? m_tls->encrypt(bytes) : bytes);
}

void TdsServerSession::sendMessage(std::uint8_t type, const QByteArray &payload, bool endOfMessage)
{
    writeRaw(TdsWire::packets(type, payload, m_packetSize, m_spid, endOfMessage, &m_outPacketId));
    if (endOfMessage)
        m_outPacketId = 1;
}

void TdsServerSession::onReadyRead()
{
    if (m_phase == Phase::Closed)
        return;
    const QByteArray bytes = m_socket->readAll();
    TDS_TRACE("read %lld bytes in phase %d (tls %d)", qlonglong(bytes.size()), int(m_phase), int(m_tlsActive));
    m_raw.append(bytes);
    pump();
}

bool TdsServerSession::takePacket(QByteArray &buffer, Message &packet)
{
    if (buffer.size() < TdsWire::HeaderSize)
        return false;
    Reader header(buffer);
    packet.type = header.u8();
    packet.status = header.u8();
    const int length = header.u16be();
    if (length < TdsWire::HeaderSize || length > MaxPacketSize + 1) {
        protocolError(QStringLiteral("a packet header with length %1").arg(length));
        return false;
    }
    // After the login the client must keep to the size it was granted.
    if (m_phase == Phase::LoggedIn && length > m_packetSize) {
        protocolError(QStringLiteral("a packet of %1 bytes, larger than the granted %2").arg(length).arg(m_packetSize));
        return false;
    }
    if (buffer.size() < length)
        return false;
    packet.payload = buffer.mid(TdsWire::HeaderSize, length - TdsWire::HeaderSize);
    buffer.remove(0, length);
    return true;
}

void TdsServerSession::pump()
{
    while (m_phase != Phase::Closed) {
        if (m_phase == Phase::Handshake) {
            Message packet;
            if (!takePacket(m_raw, packet))
                return;
            handleHandshakePacket(packet);
            continue;
        }
        if (!m_raw.isEmpty()) {
            if (m_tlsActive) {
                if (!m_tls->decrypt(m_raw, m_plain)) {
                    {
                        QMutexLocker lock(&m_state->mutex);
                        m_state->tlsErrors.append(m_tls->error());
                    }
                    closeNow();
                    return;
                }
                const QByteArray unasked = m_tls->takeOutgoing();
                if (!unasked.isEmpty())
                    m_socket->write(unasked);
            } else {
                m_plain.append(m_raw);
            }
            m_raw.clear();
        }
        Message packet;
        if (!takePacket(m_plain, packet))
            return;
        if (packet.type == PacketType::Attention) {
            // An attention ends whatever request was still arriving.
            m_assembling = false;
            handleAttention();
            continue;
        }
        if (!m_assembling) {
            m_message = Message{packet.type, packet.status, {}};
            m_assembling = true;
        } else if (packet.type != m_message.type) {
            protocolError(QStringLiteral("packet type %1 inside a message of type %2").arg(packet.type).arg(m_message.type));
            return;
        }
        m_message.payload.append(packet.payload);
        if (!(packet.status & TdsWire::StatusEndOfMessage))
            continue;
        m_assembling = false;
        TDS_TRACE("message type %d of %lld bytes", int(m_message.type), qlonglong(m_message.payload.size()));
        const Phase before = m_phase;
        if (m_responding)
            m_queued.append(m_message);
        else
            handleMessage(m_message);
        // A PRELOGIN that starts TLS: what is left is handshake bytes, not plain packets.
        if (before == Phase::Prelogin && m_phase == Phase::Handshake) {
            m_raw.prepend(m_plain);
            m_plain.clear();
        }
    }
}

void TdsServerSession::handleHandshakePacket(const Message &packet)
{
    if (packet.type != PacketType::PreLogin) {
        protocolError(QStringLiteral("packet type %1 during the TLS handshake").arg(packet.type));
        return;
    }
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->fault == TdsConnectionFault::CloseDuringHandshake) {
            lock.unlock();
            closeNow();
            return;
        }
    }
    QByteArray outgoing;
    const auto progress = m_tls->handshake(packet.payload, outgoing);
    TDS_TRACE("handshake packet of %lld bytes: progress %d, answer %lld bytes", qlonglong(packet.payload.size()),
              int(progress), qlonglong(outgoing.size()));
    if (!outgoing.isEmpty())
        m_socket->write(TdsWire::packets(PacketType::PreLogin, outgoing, m_packetSize, m_spid));
    if (progress == TdsTlsChannel::Progress::Failed) {
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->tlsErrors.append(m_tls->error());
        }
        closeAfterWrite();
        return;
    }
    if (progress == TdsTlsChannel::Progress::Done) {
        m_tlsActive = true;
        m_phase = Phase::Login;
        updateSessionRecord();
    }
}

void TdsServerSession::handleMessage(const Message &message)
{
    switch (m_phase) {
    case Phase::Prelogin:
        if (message.type != PacketType::PreLogin)
            return protocolError(QStringLiteral("message type %1 before PRELOGIN").arg(message.type));
        return handlePrelogin(message.payload);
    case Phase::Login:
        if (message.type != PacketType::Login7)
            return protocolError(QStringLiteral("message type %1 instead of LOGIN7").arg(message.type));
        return handleLogin(message.payload);
    case Phase::FedAuth:
        if (message.type != PacketType::FedAuthToken)
            return protocolError(QStringLiteral("message type %1 instead of the FEDAUTH token").arg(message.type));
        return handleFedAuthToken(message.payload);
    case Phase::Sspi:
        if (message.type != PacketType::Sspi)
            return protocolError(QStringLiteral("message type %1 instead of an SSPI message").arg(message.type));
        return handleSspi(message.payload);
    case Phase::LoggedIn:
        switch (message.type) {
        case PacketType::SqlBatch:
            return handleBatch(message);
        case PacketType::TransactionManager:
            return handleTransaction(message.payload);
        case PacketType::Rpc: {
            TdsResponse response;
            response.error(50000, QStringLiteral("The test server takes no RPC requests."), 16);
            return startResponse(response);
        }
        default:
            return protocolError(QStringLiteral("message type %1 after the login").arg(message.type));
        }
    case Phase::Handshake:
    case Phase::Silent:
    case Phase::Closed:
        return;
    }
}

void TdsServerSession::handlePrelogin(const QByteArray &payload)
{
    TdsPreloginRecord record;
    record.connection = m_id;
    Reader options(payload);
    for (;;) {
        const std::uint8_t token = options.u8();
        if (options.failed())
            return protocolError(QStringLiteral("PRELOGIN without a terminator"));
        if (token == 0xFF)
            break;
        const std::uint16_t offset = options.u16be();
        const std::uint16_t length = options.u16be();
        if (options.failed() || offset + length > payload.size())
            return protocolError(QStringLiteral("PRELOGIN option %1 out of bounds").arg(token));
        const QByteArray data = payload.mid(offset, length);
        switch (token) {
        case 0x00:
            record.clientVersion = data;
            break;
        case 0x01:
            if (length != 1)
                return protocolError(QStringLiteral("PRELOGIN ENCRYPTION of %1 bytes").arg(length));
            record.encryption = std::uint8_t(data[0]);
            break;
        case 0x02:
            record.instance = QString::fromLatin1(data).section(QChar(0), 0, 0);
            break;
        case 0x04:
            record.marsSent = true;
            record.mars = length ? std::uint8_t(data[0]) : 0;
            break;
        case 0x06:
            record.fedAuthRequiredSent = true;
            record.fedAuthRequired = length ? std::uint8_t(data[0]) : 0;
            break;
        default:
            break;
        }
    }

    TdsEncryption setting;
    TdsConnectionFault fault;
    bool literal;
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->prelogins.append(record);
        setting = m_state->encryption;
        fault = m_state->fault;
        literal = m_state->literalEncryption;
        m_fedAuthRequiredAnswer = m_state->fedAuthRequiredAnswer;
        if (!m_state->tlsContext && setting != TdsEncryption::NotSupported)
            setting = TdsEncryption::NotSupported;
    }
    m_clientEncryption = record.encryption;
    m_fedAuthRequiredSent = record.fedAuthRequiredSent;

    switch (fault) {
    case TdsConnectionFault::CloseOnPrelogin:
        return closeNow();
    case TdsConnectionFault::SilentOnPrelogin:
        m_phase = Phase::Silent; // ignores everything from now on, keeps the socket
        return;
    case TdsConnectionFault::GarbageOnPrelogin:
        m_socket->write(QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"));
        return closeAfterWrite();
    default:
        break;
    }

    // The answer: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS and, when asked, FEDAUTHREQUIRED.
    struct Option {
        std::uint8_t token;
        QByteArray data;
    };
    const Negotiation negotiation = literal ? literalNegotiation(setting, record.encryption)
                                            : negotiate(setting, record.encryption);
    const TdsEncryption answer = negotiation.answer;
    QList<Option> answerOptions = {
        {0x00, QByteArray::fromHex("100003e80000")},
        {0x01, QByteArray(1, char(answer))},
        {0x02, QByteArray(1, '\0')},
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\0')},
    };
    if (record.fedAuthRequiredSent)
        answerOptions.append({0x06, QByteArray(1, char(m_fedAuthRequiredAnswer))});
    Writer head;
    Writer data;
    const int headerSize = int(answerOptions.size()) * 5 + 1;
    for (const Option &option : answerOptions) {
        head.u8(option.token);
        head.u16be(std::uint16_t(headerSize + data.size()));
        head.u16be(std::uint16_t(option.data.size()));
        data.bytes(option.data);
    }
    head.u8(0xFF);
    sendMessage(PacketType::TabularResult, head.data() + data.data());

    if (negotiation.tls == Negotiation::Tls::Refuse)
        return closeAfterWrite();
    m_tlsExpected = negotiation.tls != Negotiation::Tls::None;
    if (!m_tlsExpected) {
        m_phase = Phase::Login;
        return;
    }
    m_loginOnlyTls = negotiation.tls == Negotiation::Tls::LoginOnly;
    std::shared_ptr<SSL_CTX> context;
    bool tls13;
    {
        QMutexLocker lock(&m_state->mutex);
        context = m_state->tlsContext;
        tls13 = m_state->tls13;
    }
    m_tls = std::make_unique<TdsTlsChannel>(context, tls13);
    m_phase = Phase::Handshake;
}

void TdsServerSession::handleLogin(const QByteArray &payload)
{
    if (m_tlsExpected && !m_tlsActive)
        return protocolError(QStringLiteral("LOGIN7 without TLS"));
    TdsLoginRecord &login = m_login;
    login = TdsLoginRecord{};
    m_sspi.reset();
    m_sspiRefusal.reset();
    m_sspiFinalToken.clear();
    login.connection = m_id;
    login.encrypted = m_tlsActive;

    Reader r(payload);
    const std::uint32_t length = r.u32();
    login.tdsVersion = r.u32();
    login.packetSize = r.u32();
    r.u32(); // client program version
    r.u32(); // client process id
    r.u32(); // connection id
    r.u8();  // option flags 1
    const std::uint8_t flags2 = r.u8();
    const std::uint8_t typeFlags = r.u8();
    const std::uint8_t flags3 = r.u8();
    r.u32(); // time zone
    r.u32(); // LCID
    struct Field {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
    };
    auto field = [&r] { Field f; f.offset = r.u16(); f.length = r.u16(); return f; };
    const Field host = field(), user = field(), password = field(), app = field(), server = field(), extension = field(),
                library = field(), language = field(), database = field();
    r.bytes(6); // client id
    const Field sspi = field();
    field(); // attach database file
    field(); // change password
    const std::uint32_t sspiLong = r.u32();
    Q_UNUSED(library);
    if (r.failed() || length != std::uint32_t(payload.size()))
        return protocolError(QStringLiteral("LOGIN7 of %1 bytes says it has %2").arg(payload.size()).arg(length));

    bool bad = false;
    auto text = [&](const Field &f) {
        if (f.offset + qsizetype(f.length) * 2 > payload.size()) {
            bad = true;
            return QString();
        }
        return TdsWire::fromUtf16(payload.mid(f.offset, qsizetype(f.length) * 2));
    };
    login.hostName = text(host);
    login.userName = text(user);
    login.appName = text(app);
    login.serverName = text(server);
    login.language = text(language);
    login.database = text(database);
    if (password.offset + qsizetype(password.length) * 2 <= payload.size()) {
        login.passwordPresent = password.length > 0;
        login.password = deobfuscate(payload.mid(password.offset, qsizetype(password.length) * 2));
    } else {
        bad = true;
    }
    login.integratedSecurity = flags2 & 0x80;
    login.readOnlyIntent = typeFlags & 0x20;
    const qsizetype sspiLength = sspi.length == 0xFFFF ? qsizetype(sspiLong) : qsizetype(sspi.length);
    if (sspiLength > 0) {
        if (sspi.offset + sspiLength > payload.size())
            bad = true;
        else
            login.sspi = payload.mid(sspi.offset, sspiLength);
    }
    if (flags3 & 0x10) {
        Reader pointer(payload, extension.offset);
        const std::uint32_t featureOffset = pointer.u32();
        Reader features(payload, qsizetype(featureOffset));
        if (pointer.failed() || featureOffset >= std::uint32_t(payload.size()))
            bad = true;
        while (!bad) {
            const std::uint8_t id = features.u8();
            if (features.failed()) {
                bad = true;
                break;
            }
            if (id == 0xFF)
                break;
            const std::uint32_t size = features.u32();
            const QByteArray data = features.bytes(qsizetype(size));
            if (features.failed()) {
                bad = true;
                break;
            }
            login.features.append(id);
            if (id == 0x02 && !data.isEmpty()) {
                login.fedAuth = true;
                const auto options = std::uint8_t(data[0]);
                login.fedAuthEcho = options & 0x01;
                login.fedAuthLibrary = options >> 1;
                Reader rest(data, 1);
                if (login.fedAuthLibrary == 1) {
                    const std::uint32_t tokenLength = rest.u32();
                    login.accessToken = TdsWire::fromUtf16(rest.bytes(qsizetype(tokenLength)));
                    if (rest.failed())
                        bad = true;
                } else if (login.fedAuthLibrary == 2) {
                    login.fedAuthWorkflow = rest.u8();
                }
            }
        }
    }
    if (bad)
        return protocolError(QStringLiteral("LOGIN7 with a field out of bounds"));

    if (m_loginOnlyTls) {
        m_tlsActive = false;
        m_plain.append(m_raw);
        m_raw.clear();
    }

    TdsConnectionFault fault;
    QString stsUrl;
    QString spn;
    std::function<std::unique_ptr<TdsSspiAcceptor>()> sspiAcceptorFactory;
    {
        QMutexLocker lock(&m_state->mutex);
        fault = m_state->fault;
        sspiAcceptorFactory = m_state->sspiAcceptorFactory;
        stsUrl = m_state->stsUrl;
        spn = m_state->spn;
        m_loginRecordIndex = m_state->loginRecords.size();
        m_state->loginRecords.append(login);
    }
    if (fault == TdsConnectionFault::CloseOnLogin)
        return closeNow();
    if (fault == TdsConnectionFault::SilentOnLogin) {
        m_phase = Phase::Silent;
        return;
    }

    if (login.fedAuth && login.fedAuthLibrary == 2) {
        m_phase = Phase::FedAuth;
        sendMessage(PacketType::TabularResult, TdsWire::fedAuthInfo(stsUrl, spn));
        return;
    }
    if (login.integratedSecurity && sspiAcceptorFactory) {
        m_sspi = sspiAcceptorFactory();
        return handleSspi(login.sspi);
    }
    finishLogin();
}

void TdsServerSession::handleSspi(const QByteArray &token)
{
    const TdsSspiStep step = m_sspi->accept(token);
    switch (step.kind) {
    case TdsSspiStep::Kind::Continue: {
        if (step.token.size() > 0xFFFF)
            return protocolError(QStringLiteral("an SSPI answer too long for its token"));
        Writer answer;
        answer.u8(0xED);
        answer.u16(std::uint16_t(step.token.size()));
        answer.bytes(step.token);
        m_phase = Phase::Sspi;
        sendMessage(PacketType::TabularResult, answer.data());
        return;
    }
    case TdsSspiStep::Kind::Refuse:
        m_sspiRefusal = step.principal.isEmpty()
                            ? TdsLoginAnswer::refuse({TdsMessage{18452,
                                                                 QStringLiteral("Login failed. The login is from an untrusted "
                                                                                "domain and cannot be used with Integrated "
                                                                                "authentication."),
                                                                 14, 1, 1, {}}})
                            : TdsLoginAnswer::loginFailed(step.principal);
        break;
    case TdsSspiStep::Kind::Accept: {
        m_sspiFinalToken = step.token;
        m_login.integratedPrincipal = step.principal;
        // The batch context and the test query report the signed-in principal.
        m_login.userName = step.principal;
        QMutexLocker lock(&m_state->mutex);
        if (m_loginRecordIndex < m_state->loginRecords.size()
            && m_state->loginRecords[m_loginRecordIndex].connection == m_id)
            m_state->loginRecords[m_loginRecordIndex].integratedPrincipal = step.principal;
        break;
    }
    }
    finishLogin();
}

void TdsServerSession::handleFedAuthToken(const QByteArray &payload)
{
    Reader r(payload);
    const std::uint32_t dataLength = r.u32();
    const std::uint32_t tokenLength = r.u32();
    const QByteArray token = r.bytes(qsizetype(tokenLength));
    if (r.failed() || dataLength != std::uint32_t(payload.size() - 4)
        || (r.remaining() != 0 && r.remaining() != 32))
        return protocolError(QStringLiteral("a malformed FEDAUTH token message"));
    m_login.accessToken = TdsWire::fromUtf16(token);
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_loginRecordIndex < m_state->loginRecords.size()
            && m_state->loginRecords[m_loginRecordIndex].connection == m_id)
            m_state->loginRecords[m_loginRecordIndex].accessToken = m_login.accessToken;
    }
    finishLogin();
}

TdsLoginAnswer TdsServerSession::decideLogin()
{
    if (m_sspiRefusal)
        return *m_sspiRefusal;
    std::function<std::optional<TdsLoginAnswer>(const TdsLoginRecord &)> handler;
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->loginQueue.isEmpty())
            return m_state->loginQueue.takeFirst();
        handler = m_state->loginHandler;
    }
    if (handler) {
        if (auto answer = handler(m_login))
            return *answer;
    }
    QMutexLocker lock(&m_state->mutex);
    const TdsLoginRecord &login = m_login;
    QString who = login.userName;
    if (login.fedAuth) {
        who = QStringLiteral("<token-identified principal>");
        const bool echoExpected = m_fedAuthRequiredSent && m_fedAuthRequiredAnswer == 1;
        if (login.fedAuthEcho != echoExpected) {
            m_state->protocolErrors.append(
                QStringLiteral("connection %1: fFedAuthEcho does not echo FEDAUTHREQUIRED").arg(m_id));
            return TdsLoginAnswer::loginFailed(who);
        }
        if (m_state->expectedAccessToken && *m_state->expectedAccessToken != login.accessToken)
            return TdsLoginAnswer::loginFailed(who);
    } else if (!login.integratedSecurity && !m_state->logins.isEmpty()) {
        bool known = false;
        for (const auto &[user, password] : m_state->logins)
            known = known || (user.compare(login.userName, Qt::CaseInsensitive) == 0 && password == login.password);
        if (!known)
            return TdsLoginAnswer::loginFailed(login.userName);
    }
    if (!m_state->databases.isEmpty() && !login.database.isEmpty()
        && !m_state->databases.contains(login.database, Qt::CaseInsensitive))
        return TdsLoginAnswer::databaseUnavailable(login.database, who);
    TdsLoginAnswer answer = TdsLoginAnswer::accept();
    answer.route = m_state->route;
    return answer;
}

void TdsServerSession::finishLogin()
{
    const TdsLoginAnswer answer = decideLogin();
    const QString server = serverName();
    switch (answer.kind) {
    case TdsLoginAnswer::Kind::Close:
        return closeNow();
    case TdsLoginAnswer::Kind::Silent:
        m_phase = Phase::Silent;
        return;
    case TdsLoginAnswer::Kind::Refuse: {
        QByteArray tokens;
        for (const TdsMessage &message : answer.messages)
            tokens += TdsWire::messageToken(message, server);
        tokens += TdsWire::doneToken(TdsWire::Done::Token, TdsWire::Done::Error, 0, 0);
        sendMessage(PacketType::TabularResult, tokens);
        return closeAfterWrite();
    }
    case TdsLoginAnswer::Kind::Accept:
        break;
    }

    QString database = answer.database;
    if (database.isEmpty())
        database = m_login.database.isEmpty() ? QStringLiteral("master") : m_login.database;
    {
        // The server names a known database the way it is spelled there.
        QMutexLocker lock(&m_state->mutex);
        for (const QString &known : m_state->databases) {
            if (known.compare(database, Qt::CaseInsensitive) == 0)
                database = known;
        }
    }
    m_database = database;
    const int requested = int(m_login.packetSize);
    int granted;
    {
        QMutexLocker lock(&m_state->mutex);
        granted = m_state->grantedPacketSize;
    }
    const int asked = requested == 0 ? 4096 : requested;
    const int packetSize = std::clamp(granted > 0 ? granted : asked, MinPacketSize, MaxPacketSize);
    const std::uint32_t version = m_login.tdsVersion >= 0x74000004 ? 0x74000004 : m_login.tdsVersion;

    QByteArray tokens;
    if (!m_sspiFinalToken.isEmpty() && m_sspiFinalToken.size() <= 0xFFFF) {
        // The acceptor's last token (mutual authentication) comes with the login response.
        Writer sspi;
        sspi.u8(0xED);
        sspi.u16(std::uint16_t(m_sspiFinalToken.size()));
        sspi.bytes(m_sspiFinalToken);
        tokens += sspi.data();
    }
    tokens += TdsWire::envChange(TdsWire::EnvChange::Database, database, QStringLiteral("master"));
    tokens += TdsWire::messageToken(
        TdsMessage{5701, QStringLiteral("Changed database context to '%1'.").arg(database), 0, 2, 1, {}}, server);
    tokens += TdsWire::envChangeBytes(TdsWire::EnvChange::Collation, TdsWire::defaultCollation(), {});
    tokens += TdsWire::envChange(TdsWire::EnvChange::Language, QStringLiteral("us_english"), {});
    tokens += TdsWire::messageToken(
        TdsMessage{5703, QStringLiteral("Changed language setting to us_english."), 0, 1, 1, {}}, server);
    for (const TdsMessage &message : answer.messages)
        tokens += TdsWire::messageToken(message, server);
    tokens += TdsWire::loginAck(version, QStringLiteral("Microsoft SQL Server"), 0x100003E8);
    tokens += TdsWire::envChange(TdsWire::EnvChange::PacketSize, QString::number(packetSize), QString::number(packetSize));
    if (!m_login.features.isEmpty()) {
        Writer ack;
        ack.u8(0xAE);
        if (m_login.fedAuth) {
            ack.u8(0x02);
            ack.u32(0);
        }
        ack.u8(0xFF);
        tokens += ack.data();
    }
    if (answer.route)
        tokens += TdsWire::envChangeRouting(answer.route->host, answer.route->port);
    tokens += TdsWire::doneToken(TdsWire::Done::Token, 0, 0, 0);
    sendMessage(PacketType::TabularResult, tokens);
    m_packetSize = packetSize;
    m_phase = Phase::LoggedIn;
    updateSessionRecord();
}

bool TdsServerSession::readAllHeaders(Headers &headers, const QByteArray &payload, qsizetype &end)
{
    Reader r(payload);
    const std::uint32_t total = r.u32();
    if (r.failed() || total < 4 || total > std::uint32_t(payload.size())) {
        protocolError(QStringLiteral("ALL_HEADERS with total length %1 in a message of %2 bytes").arg(total).arg(payload.size()));
        return false;
    }
    while (r.position() < qsizetype(total)) {
        const qsizetype start = r.position();
        const std::uint32_t length = r.u32();
        const std::uint16_t type = r.u16();
        if (r.failed() || length < 6 || start + qsizetype(length) > qsizetype(total)) {
            protocolError(QStringLiteral("a header of length %1 inside ALL_HEADERS").arg(length));
            return false;
        }
        if (type == 0x0002) {
            if (length != 18) {
                protocolError(QStringLiteral("a transaction descriptor header of length %1").arg(length));
                return false;
            }
            headers.hasTransaction = true;
            headers.descriptor = r.u64();
            headers.outstanding = r.u32();
        }
        r.seek(start + qsizetype(length));
    }
    end = qsizetype(total);
    return true;
}

void TdsServerSession::handleBatch(const Message &message)
{
    Headers headers;
    qsizetype end = 0;
    if (!readAllHeaders(headers, message.payload, end))
        return;
    if ((message.payload.size() - end) % 2 != 0)
        return protocolError(QStringLiteral("a batch text of an odd number of bytes"));
    TdsBatchRecord record;
    record.connection = m_id;
    record.text = TdsWire::fromUtf16(message.payload.mid(end));
    record.hasTransactionHeader = headers.hasTransaction;
    record.transactionDescriptor = headers.descriptor;
    record.outstandingRequests = headers.outstanding;
    record.database = m_database;
    record.inTransaction = m_inTransaction;
    record.descriptorMatches = headers.descriptor == (m_inTransaction ? m_descriptor : 0);
    record.resetConnection = message.status & 0x08;

    TdsBatchContext context{m_id, record.text, m_login.fedAuth ? m_login.accessToken : m_login.userName, m_database,
                            m_inTransaction};
    QList<TdsBatchScript> scripts;
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->batches.append(record);
        scripts = m_state->scripts;
    }
    std::optional<TdsResponse> response;
    int used = 0;
    for (auto it = scripts.crbegin(); it != scripts.crend() && !response; ++it) {
        if (it->handler) {
            response = it->handler(context);
        } else if (it->matches(record.text)) {
            response = it->response;
        }
        if (response)
            used = it->id;
    }
    if (used) {
        QMutexLocker lock(&m_state->mutex);
        for (qsizetype i = 0; i < m_state->scripts.size(); ++i) {
            TdsBatchScript &script = m_state->scripts[i];
            if (script.id == used && script.remaining > 0 && --script.remaining == 0) {
                m_state->scripts.removeAt(i);
                break;
            }
        }
    }
    if (!response)
        response = builtInResponse(record.text.trimmed());
    if (!response) {
        QMutexLocker lock(&m_state->mutex);
        response = m_state->unscripted.value_or(TdsResponse().done());
    }
    startResponse(*response);
}

TdsResponse TdsServerSession::transactionErrorResponse(bool commit) const
{
    TdsResponse response;
    if (commit)
        response.error(3902, QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."), 16);
    else
        response.error(3903, QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."), 16);
    return response;
}

std::optional<TdsResponse> TdsServerSession::builtInResponse(const QString &text)
{
    static const QRegularExpression Use(QStringLiteral("^USE\\s+(?:\\[([^\\]]+)\\]|([^\\s;]+))\\s*;?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression Begin(QStringLiteral("^BEGIN\\s+TRAN(?:SACTION)?\\s*;?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression Commit(QStringLiteral("^COMMIT(?:\\s+(?:TRAN(?:SACTION)?|WORK))?\\s*;?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression Rollback(QStringLiteral("^ROLLBACK(?:\\s+(?:TRAN(?:SACTION)?|WORK))?\\s*;?$"),
                                             QRegularExpression::CaseInsensitiveOption);

    QStringList databases;
    QString productVersion;
    QString edition;
    QString tokenLogin;
    {
        QMutexLocker lock(&m_state->mutex);
        databases = m_state->databases;
        productVersion = m_state->productVersion;
        edition = m_state->edition;
        tokenLogin = m_state->tokenLoginName;
    }

    if (const auto use = Use.match(text); use.hasMatch()) {
        QString name = use.captured(1).isEmpty() ? use.captured(2) : use.captured(1);
        if (!databases.isEmpty()) {
            const auto found = std::find_if(databases.cbegin(), databases.cend(),
                                            [&](const QString &d) { return d.compare(name, Qt::CaseInsensitive) == 0; });
            if (found == databases.cend()) {
                return TdsResponse().error(
                    911, QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.").arg(name),
                    16);
            }
            name = *found;
        }
        return TdsResponse().useDatabase(name).done();
    }
    if (Begin.match(text).hasMatch())
        return TdsResponse().beginTransaction().done();
    if (Commit.match(text).hasMatch())
        return m_inTransaction ? TdsResponse().commitTransaction().done() : transactionErrorResponse(true);
    if (Rollback.match(text).hasMatch())
        return m_inTransaction ? TdsResponse().rollbackTransaction().done() : transactionErrorResponse(false);
    if (text == TdsCatalogueQuery) {
        QStringList names;
        for (const QString &name : databases) {
            static const QStringList System = {QStringLiteral("master"), QStringLiteral("tempdb"), QStringLiteral("model"),
                                               QStringLiteral("msdb")};
            if (!System.contains(name, Qt::CaseInsensitive))
                names.append(name);
        }
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar(QStringLiteral("name"), 128).notNull()};
        for (const QString &name : names)
            set.rows.append({name});
        return TdsResponse().rows(set);
    }
    if (text == TdsConnectionTestQuery) {
        const QString login = m_login.fedAuth ? tokenLogin : m_login.userName;
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128),
                       TdsColumn::nVarChar({}, 128)};
        set.rows.append({productVersion, edition, login.isEmpty() ? TdsValue() : TdsValue(login), m_database});
        return TdsResponse().rows(set);
    }
    return std::nullopt;
}

void TdsServerSession::handleTransaction(const QByteArray &payload)
{
    Headers headers;
    qsizetype end = 0;
    if (!readAllHeaders(headers, payload, end))
        return;
    Reader r(payload, end);
    TdsTransactionRecord record;
    record.connection = m_id;
    record.requestType = r.u16();
    record.transactionDescriptor = headers.descriptor;
    record.descriptorMatches = headers.descriptor == (m_inTransaction ? m_descriptor : 0);
    // The name's length byte counts characters; a client that counts bytes sends an
    // empty name just the same.
    auto name = [&r] {
        const std::uint8_t length = r.u8();
        const qsizetype bytes = r.remaining() >= qsizetype(length) * 2 ? qsizetype(length) * 2 : qsizetype(length);
        return TdsWire::fromUtf16(r.bytes(bytes));
    };
    bool beginAfter = false;
    switch (record.requestType) {
    case 5:
        record.kind = TdsTransactionRequestKind::Begin;
        record.isolationLevel = r.u8();
        record.name = name();
        break;
    case 7:
    case 8: {
        record.kind = record.requestType == 7 ? TdsTransactionRequestKind::Commit : TdsTransactionRequestKind::Rollback;
        record.name = name();
        if (r.remaining() > 0) {
            const std::uint8_t flags = r.u8();
            if (flags & 0x01) {
                beginAfter = true;
                record.isolationLevel = r.u8();
                name();
            }
        }
        break;
    }
    case 9:
        record.kind = TdsTransactionRequestKind::Save;
        record.name = name();
        break;
    default:
        record.kind = TdsTransactionRequestKind::Other;
        break;
    }
    if (r.failed())
        return protocolError(QStringLiteral("a malformed transaction manager request"));

    std::optional<TdsResponse> queued;
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->transactions.append(record);
        auto &list = m_state->transactionQueue[record.kind];
        if (!list.isEmpty())
            queued = list.takeFirst();
    }
    if (queued)
        return startResponse(*queued);

    TdsResponse response;
    switch (record.kind) {
    case TdsTransactionRequestKind::Begin:
        if (!m_inTransaction)
            response.beginTransaction();
        response.done();
        break;
    case TdsTransactionRequestKind::Commit:
    case TdsTransactionRequestKind::Rollback:
        if (!m_inTransaction) {
            response = transactionErrorResponse(record.kind == TdsTransactionRequestKind::Commit);
            break;
        }
        if (record.kind == TdsTransactionRequestKind::Commit)
            response.commitTransaction();
        else
            response.rollbackTransaction();
        if (beginAfter)
            response.beginTransaction();
        response.done();
        break;
    case TdsTransactionRequestKind::Save:
        response.done();
        break;
    case TdsTransactionRequestKind::Other:
        response.error(50000, QStringLiteral("The test server takes no distributed transactions."), 16);
        break;
    }
    startResponse(response);
}

void TdsServerSession::handleAttention()
{
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->attentions;
        if (m_state->ignoreAttention)
            return;
    }
    if (m_phase != Phase::LoggedIn)
        return;
    bool oneDone;
    {
        QMutexLocker lock(&m_state->mutex);
        oneDone = m_state->attentionInOneDone;
    }
    if (m_responding) {
        m_delay.stop();
        m_waiting = false;
        if (m_repeatLeft > 0)
            m_repeatLeft = 0; // the pending rows end on a row boundary: send them, then stop
        else
            m_pendingTokens.clear(); // what was not sent yet is dropped
        m_steps.clear();
        if (oneDone) {
            endResponse(TdsWire::Done::Attention);
            return;
        }
        // The interrupted response ends with a DONE of its own first, even when nothing of it
        // was sent (some clients read one message for the request before the acknowledgement);
        // the acknowledgement is a message of its own.
        m_pendingTokens += TdsWire::doneToken(TdsWire::Done::Token, m_inTransaction ? TdsWire::Done::InTransaction : 0, 0, 0);
        sendMessage(PacketType::TabularResult, m_pendingTokens, true);
        m_pendingTokens.clear();
        m_messageStarted = false;
        sendMessage(PacketType::TabularResult, TdsWire::doneToken(TdsWire::Done::Token, TdsWire::Done::Attention, 0, 0));
        endResponse(0);
        return;
    }
    sendMessage(PacketType::TabularResult, TdsWire::doneToken(TdsWire::Done::Token, TdsWire::Done::Attention, 0, 0));
}

void TdsServerSession::startResponse(const TdsResponse &response)
{
    using Kind = TdsResponse::Step::Kind;
    m_steps = response.steps();
    auto producesTokens = [](Kind kind) {
        return kind != Kind::Delay && kind != Kind::Close && kind != Kind::Garbage;
    };
    // A final DONE unless the last token-producing step is one (or the response closes).
    qsizetype lastTokens = -1;
    bool closes = false;
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (producesTokens(m_steps[i].kind))
            lastTokens = i;
        closes = closes || m_steps[i].kind == Kind::Close;
    }
    if (!closes && (lastTokens < 0 || m_steps[lastTokens].kind != Kind::Done)) {
        TdsResponse::Step final;
        final.kind = Kind::Done;
        final.doneToken = TdsWire::Done::Token;
        m_steps.insert(lastTokens + 1, final);
    }
    m_stepIndex = 0;
    m_pendingTokens.clear();
    m_errorSinceDone = false;
    m_responding = true;
    m_messageStarted = false;
    continueResponse();
}

void TdsServerSession::continueResponse()
{
    using Kind = TdsResponse::Step::Kind;
    const QString server = serverName();
    while (m_responding && m_stepIndex < m_steps.size() && m_phase != Phase::Closed) {
        const TdsResponse::Step step = m_steps[m_stepIndex++];
        switch (step.kind) {
        case Kind::Tokens:
            m_pendingTokens += step.bytes;
            break;
        case Kind::Repeat:
            m_repeatBytes = step.bytes;
            m_repeatLeft = step.bytes.isEmpty() ? 0 : step.times;
            if (!pumpRepeat())
                return; // goes on as the socket drains
            break;
        case Kind::Message:
            m_pendingTokens += TdsWire::messageToken(step.message, server);
            m_errorSinceDone = m_errorSinceDone || step.message.severity > 10;
            break;
        case Kind::Done: {
            bool more = false;
            for (qsizetype i = m_stepIndex; i < m_steps.size(); ++i) {
                const Kind later = m_steps[i].kind;
                more = more || (later != Kind::Delay && later != Kind::Close && later != Kind::Garbage);
            }
            std::uint16_t status = step.doneStatus;
            if (more)
                status |= TdsWire::Done::More;
            if (m_errorSinceDone)
                status |= TdsWire::Done::Error;
            if (m_inTransaction)
                status |= TdsWire::Done::InTransaction;
            m_errorSinceDone = false;
            m_pendingTokens += TdsWire::doneToken(step.doneToken, status, step.command, step.count);
            break;
        }
        case Kind::UseDatabase:
            m_pendingTokens += TdsWire::envChange(TdsWire::EnvChange::Database, step.text, m_database);
            m_pendingTokens += TdsWire::messageToken(
                TdsMessage{5701, QStringLiteral("Changed database context to '%1'.").arg(step.text), 0, 1, 1, {}}, server);
            m_database = step.text;
            updateSessionRecord();
            break;
        case Kind::Begin:
            m_descriptor = m_nextDescriptor++;
            m_inTransaction = true;
            m_pendingTokens += TdsWire::envChangeBytes(TdsWire::EnvChange::BeginTransaction, descriptorOf(m_descriptor), {});
            updateSessionRecord();
            break;
        case Kind::Commit:
        case Kind::Rollback:
            if (m_inTransaction) {
                m_pendingTokens += TdsWire::envChangeBytes(step.kind == Kind::Commit ? TdsWire::EnvChange::CommitTransaction
                                                                                     : TdsWire::EnvChange::RollbackTransaction,
                                                           {}, descriptorOf(m_descriptor));
                m_inTransaction = false;
                updateSessionRecord();
            }
            break;
        case Kind::Delay:
            flushPartial();
            m_waiting = true;
            if (step.milliseconds >= 0)
                m_delay.start(step.milliseconds);
            return;
        case Kind::Close:
            flushPartial();
            m_socket->flush();
            closeNow();
            return;
        case Kind::Garbage:
            flushPartial();
            writeRaw(step.bytes);
            break;
        }
    }
    if (m_responding && m_phase != Phase::Closed)
        endResponse(0);
}

// Sends repeated rows in whole packets while the socket's backlog is small; the rest
// waits for bytesWritten. What stays pending ends on a row boundary, so an ATTENTION can
// end the response cleanly. True once every repetition has gone out.
bool TdsServerSession::pumpRepeat()
{
    constexpr qsizetype Backlog = 1 << 20;
    constexpr qsizetype Chunk = 256 * 1024;
    const qsizetype room = m_packetSize - TdsWire::HeaderSize;
    while (m_repeatLeft > 0 && m_phase != Phase::Closed) {
        if (m_socket->bytesToWrite() > Backlog)
            return false;
        while (m_repeatLeft > 0 && m_pendingTokens.size() < Chunk) {
            m_pendingTokens += m_repeatBytes;
            --m_repeatLeft;
        }
        const qsizetype whole = m_pendingTokens.size() / room * room;
        if (whole > 0) {
            sendMessage(PacketType::TabularResult, m_pendingTokens.first(whole), false);
            m_pendingTokens.remove(0, whole);
            m_messageStarted = true;
        }
    }
    m_repeatBytes.clear();
    return m_repeatLeft == 0;
}

void TdsServerSession::flushPartial()
{
    if (m_pendingTokens.isEmpty())
        return;
    sendMessage(PacketType::TabularResult, m_pendingTokens, false);
    m_pendingTokens.clear();
    m_messageStarted = true;
}

void TdsServerSession::endResponse(std::uint16_t extraDoneStatus)
{
    if (extraDoneStatus)
        m_pendingTokens += TdsWire::doneToken(TdsWire::Done::Token, extraDoneStatus, 0, 0);
    if (!m_pendingTokens.isEmpty() || m_messageStarted)
        sendMessage(PacketType::TabularResult, m_pendingTokens, true);
    m_pendingTokens.clear();
    m_steps.clear();
    m_responding = false;
    m_messageStarted = false;
    while (!m_responding && !m_queued.isEmpty() && m_phase != Phase::Closed)
        handleMessage(m_queued.takeFirst());
}

}
