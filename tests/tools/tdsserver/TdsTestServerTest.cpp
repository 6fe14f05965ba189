// Self-tests of the loopback TDS server over raw socket bytes: every message here is
// built by hand from the protocol's layouts, independently of the server's encoders.

#include "support/TestMain.h"
#include "support/tds/TdsBrowserResponder.h"
#include "support/tds/TdsTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

using namespace Tarnwell::Testing;

Q_DECLARE_METATYPE(TdsColumn)
Q_DECLARE_METATYPE(TdsValue)

namespace {

QByteArray le16(quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; }
QByteArray le32(quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; }
QByteArray le64(quint64 v) { QByteArray b(8, 0); qToLittleEndian(v, b.data()); return b; }
QByteArray be16(quint16 v) { QByteArray b(2, 0); qToBigEndian(v, b.data()); return b; }

QByteArray utf16(const QString &text)
{
    QByteArray b;
    for (QChar c : text)
        b += le16(c.unicode());
    return b;
}

QString fromUtf16(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray prelogin(quint8 encryption, bool fedAuthRequired)
{
    QList<std::pair<quint8, QByteArray>> options = {{0x00, hex("0e00000000 00")}, {0x01, QByteArray(1, char(encryption))}};
    if (fedAuthRequired)
        options.append({0x06, QByteArray(1, '\x01')});
    QByteArray head, data;
    const int start = int(options.size()) * 5 + 1;
    for (const auto &[token, value] : options) {
        head += char(token);
        head += be16(quint16(start + data.size()));
        head += be16(quint16(value.size()));
        data += value;
    }
    return head + char(0xFF) + data;
}

struct LoginFields {
    QString user = QStringLiteral("tester");
    QString password = QStringLiteral("Secret-1");
    QString database = QStringLiteral("Sales");
    QString app = QStringLiteral("Tarnwell");
    quint32 packetSize = 8000;
    QByteArray featureExt; // without the terminator; empty: no extension
};

QByteArray login7(const LoginFields &f)
{
    QByteArray password = utf16(f.password);
    for (auto &c : password) {
        const auto b = quint8(c);
        c = char(quint8(((b << 4) | (b >> 4)) ^ 0xA5));
    }
    const QList<QByteArray> texts = {utf16(QStringLiteral("host")), utf16(f.user), password, utf16(f.app),
                                     utf16(QStringLiteral("127.0.0.1")), QByteArray(), utf16(QStringLiteral("lib")),
                                     QByteArray(), utf16(f.database)};
    const int fixed = 94;
    QByteArray variable;
    QByteArray offsets;
    const bool extension = !f.featureExt.isEmpty();
    for (int i = 0; i < texts.size(); ++i) {
        offsets += le16(quint16(fixed + variable.size()));
        if (i == 5) { // extension: a DWORD pointing at FeatureExt, patched below
            offsets += le16(extension ? 4 : 0);
            if (extension)
                variable += le32(0);
            continue;
        }
        offsets += le16(quint16(texts[i].size() / 2));
        variable += texts[i];
    }
    QByteArray tail = QByteArray(6, '\x01') + le16(quint16(fixed + variable.size())) + le16(0) + le16(0) + le16(0)
        + le16(0) + le16(0) + le32(0);
    QByteArray head = le32(0x74000004) + le32(f.packetSize) + le32(7) + le32(1234) + le32(0) + char(0xE0) + char(0x03)
        + char(0) + char(extension ? 0x10 : 0) + le32(0) + le32(0x409);
    QByteArray message = head + offsets + tail;
    Q_ASSERT(message.size() == fixed - 4);
    message = le32(0) + message + variable;
    if (extension) {
        const int pointerAt = fixed + int(texts[0].size() + texts[1].size() + texts[2].size() + texts[3].size() + texts[4].size());
        const QByteArray at = le32(quint32(message.size()));
        message.replace(pointerAt, 4, at);
        message += f.featureExt + char(0xFF);
    }
    message.replace(0, 4, le32(quint32(message.size())));
    return message;
}

QByteArray allHeaders(quint64 descriptor)
{
    return le32(22) + le32(18) + le16(2) + le64(descriptor) + le32(1);
}

struct Token {
    quint8 type = 0;
    QByteArray body; // without the type byte
};

// Splits a response into tokens; stops (keeping the rest as one token 0) at a token it
// does not walk, such as COLMETADATA.
QList<Token> tokens(const QByteArray &message)
{
    QList<Token> list;
    qsizetype at = 0;
    while (at < message.size()) {
        const auto type = quint8(message[at]);
        qsizetype size = 0;
        switch (type) {
        case 0xE3: case 0xAB: case 0xAA: case 0xAD:
            size = 2 + qFromLittleEndian<quint16>(message.constData() + at + 1);
            break;
        case 0xEE:
            size = 4 + qFromLittleEndian<quint32>(message.constData() + at + 1);
            break;
        case 0xFD: case 0xFE: case 0xFF:
            size = 12;
            break;
        case 0x79:
            size = 4;
            break;
        case 0xAE: {
            qsizetype p = at + 1;
            while (quint8(message[p]) != 0xFF)
                p += 5 + qFromLittleEndian<quint32>(message.constData() + p + 1);
            size = p + 1 - (at + 1);
            break;
        }
        default:
            list.append({0, message.mid(at)});
            return list;
        }
        list.append({type, message.mid(at + 1, size)});
        at += 1 + size;
    }
    return list;
}

quint16 doneStatus(const Token &token) { return qFromLittleEndian<quint16>(token.body.constData()); }
quint64 doneCount(const Token &token) { return qFromLittleEndian<quint64>(token.body.constData() + 4); }
int messageNumber(const Token &token) { return int(qFromLittleEndian<quint32>(token.body.constData() + 2)); }

QString messageText(const Token &token)
{
    const quint16 characters = qFromLittleEndian<quint16>(token.body.constData() + 8);
    return fromUtf16(token.body.mid(10, characters * 2));
}

// A client over a blocking socket, with TLS through OpenSSL memory buffers.
class RawClient
{
public:
    ~RawClient()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_context)
            SSL_CTX_free(m_context);
    }

    bool connect(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(5000);
    }

    void send(quint8 type, const QByteArray &payload, int packetSize = 4096, quint8 lastStatus = 0x01)
    {
        QByteArray out;
        qsizetype at = 0;
        quint8 id = 1;
        do {
            const QByteArray chunk = payload.mid(at, packetSize - 8);
            at += chunk.size();
            out += char(type);
            out += char(at >= payload.size() ? lastStatus : 0);
            out += be16(quint16(chunk.size() + 8)) + be16(0) + char(id++) + char(0);
            out += chunk;
        } while (at < payload.size());
        writeRaw(out);
    }

    // One whole message; empty with closed() when the server closed the connection.
    QByteArray receive(quint8 *type = nullptr, int *packets = nullptr)
    {
        QByteArray message;
        int count = 0;
        for (;;) {
            if (!fill(8))
                return {};
            const int length = qFromBigEndian<quint16>(m_plain.constData() + 2);
            if (!fill(length))
                return {};
            if (type)
                *type = quint8(m_plain[0]);
            const bool last = quint8(m_plain[1]) & 0x01;
            message += m_plain.mid(8, length - 8);
            m_plain.remove(0, length);
            ++count;
            if (last)
                break;
        }
        if (packets)
            *packets = count;
        return message;
    }

    bool closedByServer()
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return true;
        return !m_socket.waitForReadyRead(5000) && m_socket.state() != QAbstractSocket::ConnectedState
            ? true
            : (m_socket.readAll(), m_socket.state() != QAbstractSocket::ConnectedState || !m_socket.waitForReadyRead(3000));
    }

    // TLS inside PRELOGIN packets; the CA file empty: no verification.
    bool handshake(const QString &caFile = {}, const char *host = "localhost")
    {
        m_context = SSL_CTX_new(TLS_client_method());
        if (!caFile.isEmpty()) {
            SSL_CTX_load_verify_locations(m_context, caFile.toLocal8Bit().constData(), nullptr);
            SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        }
        m_ssl = SSL_new(m_context);
        SSL_set1_host(m_ssl, host);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_connect_state(m_ssl);
        for (;;) {
            const int result = SSL_do_handshake(m_ssl);
            const QByteArray out = drain();
            if (!out.isEmpty())
                send(0x12, out);
            if (result == 1)
                break;
            if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ)
                return false;
            const QByteArray answer = receive();
            if (answer.isEmpty())
                return false;
            BIO_write(m_in, answer.constData(), int(answer.size()));
        }
        m_tls = true;
        return true;
    }

    QString tlsVersion() const { return QString::fromLatin1(SSL_get_version(m_ssl)); }
    void dropTls() { m_tls = false; }

private:
    QByteArray drain()
    {
        QByteArray out;
        char buffer[16384];
        int n;
        while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

    void writeRaw(const QByteArray &bytes)
    {
        if (m_tls) {
            SSL_write(m_ssl, bytes.constData(), int(bytes.size()));
            m_socket.write(drain());
        } else {
            m_socket.write(bytes);
        }
        m_socket.flush();
    }

    bool fill(int size)
    {
        while (m_plain.size() < size) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(5000))
                return false;
            const QByteArray raw = m_socket.readAll();
            if (!m_tls) {
                m_plain += raw;
                continue;
            }
            BIO_write(m_in, raw.constData(), int(raw.size()));
            char buffer[16384];
            int n;
            while ((n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0)
                m_plain.append(buffer, n);
        }
        return true;
    }

    QTcpSocket m_socket;
    QByteArray m_plain;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;
    BIO *m_out = nullptr;
    bool m_tls = false;
};

// PRELOGIN (no encryption) and LOGIN7; returns the login response.
QByteArray logIn(RawClient &client, quint16 port, const LoginFields &fields = {})
{
    if (!client.connect(port))
        return {};
    client.send(0x12, prelogin(0x02, false));
    client.receive();
    client.send(0x10, login7(fields));
    return client.receive();
}

QByteArray batch(RawClient &client, const QString &text, quint64 descriptor = 0)
{
    client.send(0x01, allHeaders(descriptor) + utf16(text));
    return client.receive();
}

}

class TdsTestServerTest : public QObject
{
    Q_OBJECT

private slots:
    void preloginAnswersTheChosenEncryption_data()
    {
        // Server setting, client value, the answer, and what the session does next:
        // "tls" (a handshake), "plain" (LOGIN7 in clear) or "closed".
        QTest::addColumn<TdsEncryption>("setting");
        QTest::addColumn<quint8>("clientValue");
        QTest::addColumn<TdsEncryption>("encryption");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("fedAuth");
        const struct {
            const char *name;
            TdsEncryption setting;
            quint8 client;
            TdsEncryption answer;
            const char *next;
        } rows[] = {
            {"off, client off", TdsEncryption::Off, 0x00, TdsEncryption::Off, "tls"},
            {"off, client on", TdsEncryption::Off, 0x01, TdsEncryption::On, "tls"},
            {"off, client not supported", TdsEncryption::Off, 0x02, TdsEncryption::NotSupported, "plain"},
            {"off, client required", TdsEncryption::Off, 0x03, TdsEncryption::On, "tls"},
            {"on, client off", TdsEncryption::On, 0x00, TdsEncryption::On, "tls"},
            {"on, client on", TdsEncryption::On, 0x01, TdsEncryption::On, "tls"},
            {"on, client not supported", TdsEncryption::On, 0x02, TdsEncryption::Required, "closed"},
            {"on, client required", TdsEncryption::On, 0x03, TdsEncryption::On, "tls"},
            {"not supported, client off", TdsEncryption::NotSupported, 0x00, TdsEncryption::NotSupported, "plain"},
            {"not supported, client on", TdsEncryption::NotSupported, 0x01, TdsEncryption::NotSupported, "plain"},
            {"not supported, client not supported", TdsEncryption::NotSupported, 0x02, TdsEncryption::NotSupported, "plain"},
            {"required, client off", TdsEncryption::Required, 0x00, TdsEncryption::Required, "tls"},
            {"required, client on", TdsEncryption::Required, 0x01, TdsEncryption::Required, "tls"},
            {"required, client not supported", TdsEncryption::Required, 0x02, TdsEncryption::Required, "closed"},
        };
        bool fedAuth = false;
        for (const auto &row : rows) {
            QTest::newRow(row.name) << row.setting << row.client << row.answer << QString::fromLatin1(row.next) << fedAuth;
            fedAuth = !fedAuth;
        }
    }

    void preloginAnswersTheChosenEncryption()
    {
        QFETCH(TdsEncryption, setting);
        QFETCH(quint8, clientValue);
        QFETCH(TdsEncryption, encryption);
        QFETCH(QString, next);
        QFETCH(bool, fedAuth);
        TdsTestServer server;
        server.setEncryption(setting);
        server.start();
        RawClient client;
        QVERIFY(client.connect(server.port()));
        client.send(0x12, prelogin(clientValue, fedAuth));
        quint8 type = 0;
        const QByteArray answer = client.receive(&type);
        QCOMPARE(type, quint8(0x04));
        // Walk the options: ENCRYPTION holds the chosen answer, FEDAUTHREQUIRED only when asked.
        QMap<quint8, QByteArray> options;
        QVERIFY(answer.size() > 6);
        auto be16At = [&](qsizetype at) { return quint16((quint8(answer.at(at)) << 8) | quint8(answer.at(at + 1))); };
        for (qsizetype at = 0; at + 5 <= answer.size() && quint8(answer.at(at)) != 0xFF; at += 5) {
            const quint16 offset = be16At(at + 1);
            const quint16 length = be16At(at + 3);
            options[quint8(answer[at])] = answer.mid(offset, length);
        }
        QCOMPARE(options.value(0x01), QByteArray(1, char(encryption)));
        QCOMPARE(options.value(0x00).size(), 6);
        QCOMPARE(options.contains(0x06), fedAuth);
        if (fedAuth)
            QCOMPARE(options.value(0x06), QByteArray(1, '\x01'));
        QTRY_COMPARE(server.prelogins().size(), 1);
        QCOMPARE(server.prelogins().first().encryption, clientValue);
        QCOMPARE(server.prelogins().first().fedAuthRequiredSent, fedAuth);
        if (next == QLatin1String("closed")) {
            QTRY_COMPARE(server.openConnectionCount(), 0);
        } else if (next == QLatin1String("tls")) {
            QVERIFY(client.handshake());
        } else {
            client.send(0x10, login7({}));
            QCOMPARE(tokens(client.receive()).last().type, quint8(0xFD));
            QVERIFY(!server.logins().value(0).encrypted);
        }
        QVERIFY(server.protocolErrors().isEmpty());
    }

    void loginIsAnsweredAndRecorded()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.addLogin(QStringLiteral("TESTER"), QStringLiteral("Secret-1"));
        server.setDatabases({QStringLiteral("sales")});
        server.start();
        RawClient client;
        const QList<Token> answer = tokens(logIn(client, server.port()));
        QList<quint8> kinds;
        for (const Token &t : answer)
            kinds.append(t.type);
        QCOMPARE(kinds, (QList<quint8>{0xE3, 0xAB, 0xE3, 0xE3, 0xAB, 0xAD, 0xE3, 0xFD}));
        // ENVCHANGE database: type 1, new "sales" as the server spells it, old "master".
        QCOMPARE(answer[0].body.mid(2), QByteArray(1, 1) + char(5) + utf16(QStringLiteral("sales")) + char(6)
                                            + utf16(QStringLiteral("master")));
        QCOMPARE(messageNumber(answer[1]), 5701);
        QCOMPARE(answer[2].body.mid(2), hex("07 05 0904d00034 00")); // collation
        // LOGINACK: interface 1, TDS 7.4 big-endian, program name, version.
        QCOMPARE(answer[5].body.mid(2, 5), hex("01 74000004"));
        QCOMPARE(answer[6].body.mid(2), QByteArray(1, 4) + char(4) + utf16(QStringLiteral("8000")) + char(4)
                                            + utf16(QStringLiteral("8000")));
        QCOMPARE(doneStatus(answer[7]), quint16(0));

        const TdsLoginRecord login = server.logins().value(0);
        QCOMPARE(login.userName, QStringLiteral("tester"));
        QVERIFY(login.passwordPresent);
        QCOMPARE(login.password, QStringLiteral("Secret-1"));
        QCOMPARE(login.database, QStringLiteral("Sales"));
        QCOMPARE(login.appName, QStringLiteral("Tarnwell"));
        QCOMPARE(login.tdsVersion, quint32(0x74000004));
        QVERIFY(!login.encrypted);
        QCOMPARE(server.sessions().value(0).database, QStringLiteral("sales"));
        QVERIFY(server.protocolErrors().isEmpty());
    }

    void refusedLoginsEndTheConnection_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("wrong password") << QStringLiteral("wrong") << QStringLiteral("Sales") << QList<int>{18456}
                                        << QStringLiteral("Login failed for user 'tester'.");
        QTest::newRow("unknown database") << QStringLiteral("Secret-1") << QStringLiteral("Nowhere") << QList<int>{4060, 18456}
                                          << QStringLiteral("Cannot open database \"Nowhere\" requested by the login. The login failed.");
    }

    void refusedLoginsEndTheConnection()
    {
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QList<int>, numbers);
        QFETCH(QString, firstText);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.addLogin(QStringLiteral("tester"), QStringLiteral("Secret-1"));
        server.setDatabases({QStringLiteral("Sales")});
        server.start();
        RawClient client;
        LoginFields fields;
        fields.password = password;
        fields.database = database;
        const QList<Token> answer = tokens(logIn(client, server.port(), fields));
        QCOMPARE(answer.size(), numbers.size() + 1);
        for (int i = 0; i < numbers.size(); ++i) {
            QCOMPARE(answer[i].type, quint8(0xAA));
            QCOMPARE(messageNumber(answer[i]), numbers[i]);
        }
        QCOMPARE(messageText(answer[0]), firstText);
        QCOMPARE(doneStatus(answer.last()), quint16(0x0002));
        QVERIFY(client.closedByServer());
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    void tlsInsidePreloginCarriesTheSession_data()
    {
        QTest::addColumn<bool>("tls13");
        QTest::addColumn<QString>("version");
        QTest::newRow("as SQL Server") << false << QStringLiteral("TLSv1.2");
        QTest::newRow("TLS 1.3 allowed") << true << QStringLiteral("TLSv1.3");
    }

    void tlsInsidePreloginCarriesTheSession()
    {
        QFETCH(bool, tls13);
        QFETCH(QString, version);
        TestCertificates certificates;
        TdsTestServer server;
        server.setTls13Allowed(tls13);
        server.setTlsContext(certificates.serverContext(TestCertificateKind::Trusted));
        server.addBatch(QStringLiteral("SELECT 1"),
                        TdsResponse().rows({{TdsColumn::integer(QString()).notNull()}, {{1}}}));
        server.start();
        RawClient client;
        QVERIFY(client.connect(server.port()));
        client.send(0x12, prelogin(0x01, false));
        client.receive();
        QVERIFY(client.handshake(certificates.authority().certificatePath));
        QCOMPARE(client.tlsVersion(), version);
        client.send(0x10, login7({}));
        QCOMPARE(tokens(client.receive()).last().type, quint8(0xFD));
        // COLMETADATA (1 column, INT4, no name), ROW 1, DONE(COUNT) 1 row.
        QCOMPARE(batch(client, QStringLiteral("SELECT 1")),
                 hex("81 0100 00000000 0000 38 00") + hex("d1 01000000") + hex("fd 1000 c100 0100000000000000"));
        QVERIFY(server.logins().value(0).encrypted);
        QVERIFY(server.sessions().value(0).tls);
    }

    void valuesHaveTheirWireForm_data()
    {
        QTest::addColumn<TdsColumn>("column");
        QTest::addColumn<TdsValue>("value");
        QTest::addColumn<QByteArray>("typeInfo");
        QTest::addColumn<QByteArray>("data");
        const QDate leapDay(2024, 2, 29);
        const qint64 ticks = (13 * 3600 + 14 * 60 + 15) * 10000000LL + 1234567;
        QTest::newRow("int null") << TdsColumn::integer({}) << TdsValue() << hex("26 04") << hex("00");
        QTest::newRow("bigint") << TdsColumn::bigInt({}) << TdsValue(-2) << hex("26 08") << hex("08 feffffffffffffff");
        QTest::newRow("bit not null") << TdsColumn::bit({}).notNull() << TdsValue(true) << hex("32") << hex("01");
        QTest::newRow("decimal(10,2)") << TdsColumn::decimal({}, 10, 2) << TdsValue::decimal(QStringLiteral("-1.5"))
                                       << hex("6a 09 0a 02") << hex("09 00 9600000000000000");
        QTest::newRow("money") << TdsColumn::money({}) << TdsValue::decimal(QStringLiteral("1.0001"))
                               << hex("6e 08") << hex("08 00000000 11270000");
        QTest::newRow("float") << TdsColumn::floating({}) << TdsValue(1.5) << hex("6d 08") << hex("08 000000000000f83f");
        QTest::newRow("date") << TdsColumn::date({}) << TdsValue::date(QDate(1, 1, 2)) << hex("28") << hex("03 010000");
        QTest::newRow("time(7)") << TdsColumn::time({}) << TdsValue(Tarnwell::Sql::SqlTime{ticks}) << hex("29 07")
                                 << QByteArray(1, 5) + le64(quint64(ticks)).left(5);
        QTest::newRow("datetime") << TdsColumn::dateTime({}) << TdsValue::dateTime(QDate(1900, 1, 2), QTime(0, 0, 1))
                                  << hex("6f 08") << hex("08 01000000 2c010000");
        QTest::newRow("smalldatetime") << TdsColumn::smallDateTime({}) << TdsValue::dateTime(QDate(1900, 1, 3), QTime(1, 2))
                                       << hex("6f 04") << hex("04 0200 3e00");
        QTest::newRow("datetime2(3)") << TdsColumn::dateTime2({}, 3) << TdsValue::dateTime(QDate(1, 1, 1), QTime(0, 0, 0, 5))
                                      << hex("2a 03") << hex("07 05000000 000000");
        // 01:00 at +02:00 is 23:00 UTC the day before.
        QTest::newRow("datetimeoffset(0)") << TdsColumn::dateTimeOffset({}, 0)
                                           << TdsValue::dateTimeOffset(QDate(1, 1, 2), QTime(1, 0), 120) << hex("2b 00")
                                           << hex("08 704301 000000 7800");
        QTest::newRow("uniqueidentifier") << TdsColumn::uniqueIdentifier({})
                                          << TdsValue(QUuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}")))
                                          << hex("24 10") << hex("10 33221100 5544 7766 8899aabbccddeeff");
        QTest::newRow("char(3) padded") << TdsColumn::character({}, 3) << TdsValue("é") << hex("af 0300 0904d00034")
                                        << hex("0300 e9 2020");
        QTest::newRow("nvarchar(max) in chunks") << TdsColumn::nVarChar({}, TdsColumn::Max) << TdsValue("abc")
                                                 << hex("e7 ffff 0904d00034")
                                                 << hex("0600000000000000 04000000 61006200 02000000 6300 00000000");
        QTest::newRow("varbinary(max) null") << TdsColumn::varBinary({}, TdsColumn::Max) << TdsValue() << hex("a5 ffff")
                                             << hex("ffffffffffffffff");
        QTest::newRow("text") << TdsColumn::text({}) << TdsValue("hi") << hex("23 ffffff7f 0904d00034 01 0100 7400")
                              << hex("10") + QByteArray(16, '\x01') + QByteArray(8, '\x02') + hex("02000000 6869");
        QTest::newRow("sql_variant int") << TdsColumn::sqlVariant({}) << TdsValue(7) << hex("62 501f0000")
                                         << hex("06000000 38 00 07000000");
        QTest::newRow("sql_variant nvarchar") << TdsColumn::sqlVariant({})
                                              << TdsValue::variant(TdsColumn::nVarChar({}, 5), QStringLiteral("a"))
                                              << hex("62 501f0000") << hex("0b000000 e7 07 0904d00034 0a00 6100");
    }

    void valuesHaveTheirWireForm()
    {
        QFETCH(TdsColumn, column);
        QFETCH(TdsValue, value);
        QFETCH(QByteArray, typeInfo);
        QFETCH(QByteArray, data);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        TdsResultSet set{{column}, {{value}}};
        set.plpChunkSize = 4;
        server.addBatch(QStringLiteral("q"), TdsResponse().rowsWithoutDone(set));
        server.start();
        RawClient client;
        logIn(client, server.port());
        const QByteArray flags = column.nullable ? hex("0100") : hex("0000");
        QCOMPARE(batch(client, QStringLiteral("q")).toHex(' '),
                 (hex("81 0100 00000000") + flags + typeInfo + hex("00") + hex("d1") + data + hex("fd 0000 0000 0000000000000000"))
                     .toHex(' '));
    }

    void nullBitmapRowsLeaveNullsOut()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        TdsResultSet set{{TdsColumn::integer(QStringLiteral("a")), TdsColumn::integer(QStringLiteral("b"))}, {{nullptr, 2}}};
        set.nullBitmapRows = true;
        server.addBatch(QStringLiteral("q"), TdsResponse().rowsWithoutDone(set));
        server.start();
        RawClient client;
        logIn(client, server.port());
        QCOMPARE(batch(client, QStringLiteral("q")).mid(25),
                 hex("d2 01 04 02000000") + hex("fd 0000 0000 0000000000000000"));
    }

    void scriptedValuesAreCheckedWhenScripted_data()
    {
        QTest::addColumn<TdsColumn>("column");
        QTest::addColumn<TdsValue>("value");
        QTest::newRow("null in a not null column") << TdsColumn::integer({}).notNull() << TdsValue();
        QTest::newRow("tinyint out of range") << TdsColumn::tinyInt({}) << TdsValue(256);
        QTest::newRow("too many digits") << TdsColumn::decimal({}, 3, 1) << TdsValue::decimal(QStringLiteral("123.4"));
        QTest::newRow("too long") << TdsColumn::nVarChar({}, 2) << TdsValue("abc");
        QTest::newRow("wrong kind") << TdsColumn::uniqueIdentifier({}) << TdsValue("not a guid");
    }

    void scriptedValuesAreCheckedWhenScripted()
    {
        QFETCH(TdsColumn, column);
        QFETCH(TdsValue, value);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TdsResponse().rows({{column}, {{value}}}));
    }

    void doneFlagsFollowTheStatements()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.addBatch(QStringLiteral("q"), TdsResponse()
                                                 .rowsAffected(3)
                                                 .error(547, QStringLiteral("conflict"), 16, 4, QStringLiteral("p"))
                                                 .inProcedure()
                                                 .rowsAffected(1)
                                                 .procedureDone(5)
                                                 .info(0, QStringLiteral("last")));
        server.start();
        RawClient client;
        logIn(client, server.port());
        const QList<Token> answer = tokens(batch(client, QStringLiteral("q")));
        QList<quint8> kinds;
        for (const Token &t : answer)
            kinds.append(t.type);
        QCOMPARE(kinds, (QList<quint8>{0xFD, 0xAA, 0xFF, 0x79, 0xFE, 0xAB, 0xFD}));
        QCOMPARE(doneStatus(answer[0]), quint16(0x0011)); // MORE | COUNT
        QCOMPARE(doneCount(answer[0]), quint64(3));
        QCOMPARE(doneStatus(answer[2]), quint16(0x0013)); // MORE | ERROR | COUNT after the error
        QCOMPARE(doneStatus(answer[4]), quint16(0x0001));
        QCOMPARE(doneStatus(answer[6]), quint16(0x0000));
        // ERROR: number, state, class, text, server, procedure, line.
        QCOMPARE(answer[1].body.mid(2), le32(547) + char(1) + char(16) + le16(8) + utf16(QStringLiteral("conflict")) + char(12)
                                            + utf16(QStringLiteral("TARNWELLTEST")) + char(1) + utf16(QStringLiteral("p"))
                                            + le32(4));
    }

    // SQL Server ends the interrupted response and sends the acknowledgement as a message of
    // its own; the older shape (kept for client tests) ends the response with it.
    void attentionEndsADelayedResponse_data()
    {
        QTest::addColumn<bool>("oneDone");
        QTest::newRow("acknowledgement in a message of its own") << false;
        QTest::newRow("acknowledgement ends the response") << true;
    }

    void attentionEndsADelayedResponse()
    {
        QFETCH(bool, oneDone);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setAttentionInOneDone(oneDone);
        server.addBatch(QStringLiteral("slow"), TdsResponse().rowsAffected(1).waitForAttention().rowsAffected(2));
        server.start();
        RawClient client;
        logIn(client, server.port());
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("slow")));
        QTRY_COMPARE(server.batchTexts(), QStringList{QStringLiteral("slow")});
        QTest::qWait(50);
        client.send(0x06, {});
        int packets = 0;
        const QList<Token> answer = tokens(client.receive(nullptr, &packets));
        QCOMPARE(packets, 2); // the part before the wait went out on its own
        QCOMPARE(doneCount(answer.value(0)), quint64(1));
        QCOMPARE(answer.size(), 2);
        if (oneDone) {
            QCOMPARE(doneStatus(answer[1]), quint16(0x0020));
        } else {
            QCOMPARE(doneStatus(answer[1]), quint16(0)); // the interrupted response ends
            const QList<Token> acknowledgement = tokens(client.receive(nullptr, &packets));
            QCOMPARE(packets, 1);
            QCOMPARE(acknowledgement.size(), 1);
            QCOMPARE(doneStatus(acknowledgement[0]), quint16(0x0020));
        }
        QCOMPARE(server.attentionCount(), 1);
        // An attention before anything of the response went out still ends it with a message.
        server.addBatch(QStringLiteral("wait"), TdsResponse().waitForAttention().done());
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("wait")));
        QTRY_COMPARE(server.batchTexts().size(), 2);
        QTest::qWait(50);
        client.send(0x06, {});
        const QList<Token> waitAnswer = tokens(client.receive());
        QCOMPARE(waitAnswer.size(), 1);
        QCOMPARE(doneStatus(waitAnswer[0]), quint16(oneDone ? 0x0020 : 0));
        if (!oneDone)
            QCOMPARE(doneStatus(tokens(client.receive()).value(0)), quint16(0x0020));
        // An attention when nothing runs is answered on its own.
        client.send(0x06, {});
        QCOMPARE(doneStatus(tokens(client.receive()).value(0)), quint16(0x0020));
    }

    void delaysEndAndCloseAsScripted()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.addBatch(QStringLiteral("wait"), TdsResponse().delay(30).rowsAffected(4));
        server.addBatch(QStringLiteral("drop"), TdsResponse().rowsAffected(1).close());
        server.start();
        RawClient client;
        logIn(client, server.port());
        QCOMPARE(doneCount(tokens(batch(client, QStringLiteral("wait"))).value(0)), quint64(4));
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("drop")));
        QVERIFY(client.receive().isEmpty());
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    void transactionsKeepTheirDescriptor()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.start();
        RawClient client;
        logIn(client, server.port());
        client.send(0x0E, allHeaders(0) + le16(5) + char(0) + char(0));
        const QList<Token> begun = tokens(client.receive());
        QCOMPARE(begun.value(0).type, quint8(0xE3));
        QCOMPARE(quint8(begun[0].body[2]), quint8(8));
        QCOMPARE(quint8(begun[0].body[3]), quint8(8));
        const quint64 descriptor = qFromLittleEndian<quint64>(begun[0].body.constData() + 4);
        QVERIFY(descriptor != 0);
        QCOMPARE(server.sessions().value(0).inTransaction, true);

        batch(client, QStringLiteral("UPDATE t SET a = 1"), descriptor);
        batch(client, QStringLiteral("UPDATE t SET a = 2"), 0);
        QCOMPARE(server.batches().value(0).descriptorMatches, true);
        QCOMPARE(server.batches().value(1).descriptorMatches, false);

        client.send(0x0E, allHeaders(descriptor) + le16(7) + char(0) + char(0));
        const QList<Token> committed = tokens(client.receive());
        QCOMPARE(committed.value(0).body.mid(2), QByteArray(1, 9) + char(0) + char(8) + le64(descriptor));
        QCOMPARE(server.sessions().value(0).inTransaction, false);

        client.send(0x0E, allHeaders(0) + le16(8) + char(0) + char(0));
        QCOMPARE(messageNumber(tokens(client.receive()).value(0)), 3903);
        QCOMPARE(server.transactionRequests().size(), 3);
        QCOMPARE(server.transactionRequests().value(1).descriptorMatches, true);
    }

    void builtInStatementsChangeTheSession()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setDatabases({QStringLiteral("Sales"), QStringLiteral("Stock"), QStringLiteral("master")});
        server.start();
        RawClient client;
        logIn(client, server.port());
        QCOMPARE(tokens(batch(client, QStringLiteral("use [stock]"))).value(0).body.mid(2, 12),
                 QByteArray(1, 1) + char(5) + utf16(QStringLiteral("Stock")));
        QCOMPARE(messageNumber(tokens(batch(client, QStringLiteral("USE Nowhere"))).value(0)), 911);
        QCOMPARE(quint8(tokens(batch(client, QStringLiteral("BEGIN TRAN"))).value(0).body[2]), quint8(8));
        QCOMPARE(quint8(tokens(batch(client, QStringLiteral("ROLLBACK TRANSACTION;"))).value(0).body[2]), quint8(10));
        QCOMPARE(messageNumber(tokens(batch(client, QStringLiteral("COMMIT"))).value(0)), 3902);
        const QByteArray listing = batch(client, QStringLiteral(
            "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
            "N'model', N'msdb') ORDER BY name"));
        QVERIFY(listing.contains(utf16(QStringLiteral("Sales"))));
        QVERIFY(listing.indexOf(utf16(QStringLiteral("Sales"))) < listing.indexOf(utf16(QStringLiteral("Stock"))));
        QVERIFY(!listing.contains(utf16(QStringLiteral("master"))));
        QCOMPARE(server.sessions().value(0).database, QStringLiteral("Stock"));
    }

    void fedAuthGetsInfoAndChecksTheToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("expected token") << QStringLiteral("token-1") << true;
        QTest::newRow("other token") << QStringLiteral("token-2") << false;
    }

    void fedAuthGetsInfoAndChecksTheToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setExpectedAccessToken(QStringLiteral("token-1"));
        server.setFedAuthInfo(QStringLiteral("https://login.example/tenant"), QStringLiteral("https://database.windows.net/"));
        server.start();
        RawClient client;
        QVERIFY(client.connect(server.port()));
        client.send(0x12, prelogin(0x02, true));
        client.receive();
        LoginFields fields;
        fields.user.clear();
        fields.password.clear();
        fields.featureExt = hex("02 02000000 05 03"); // FEDAUTH: MSAL library, echo, workflow 3
        client.send(0x10, login7(fields));
        const QList<Token> info = tokens(client.receive());
        QCOMPARE(info.size(), 1);
        QCOMPARE(info[0].type, quint8(0xEE));
        const QByteArray body = info[0].body.mid(4); // from CountOfInfoIDs
        QCOMPARE(qFromLittleEndian<quint32>(body.constData()), quint32(2));
        QMap<quint8, QString> values;
        for (int i = 0; i < 2; ++i) {
            const char *option = body.constData() + 4 + i * 9;
            const quint32 length = qFromLittleEndian<quint32>(option + 1);
            const quint32 offset = qFromLittleEndian<quint32>(option + 5);
            values[quint8(option[0])] = fromUtf16(body.mid(offset, length));
        }
        QCOMPARE(values.value(1), QStringLiteral("https://login.example/tenant"));
        QCOMPARE(values.value(2), QStringLiteral("https://database.windows.net/"));
        QCOMPARE(server.logins().size(), 1); // recorded before the token comes

        const QByteArray tokenBytes = utf16(token);
        client.send(0x08, le32(quint32(4 + tokenBytes.size())) + le32(quint32(tokenBytes.size())) + tokenBytes);
        const QList<Token> answer = tokens(client.receive());
        QCOMPARE(answer.last().type, quint8(0xFD));
        if (accepted) {
            QCOMPARE(answer[answer.size() - 2].type, quint8(0xAE));
            QCOMPARE(answer[answer.size() - 2].body, hex("02 00000000 ff"));
        } else {
            QCOMPARE(messageText(answer[0]), QStringLiteral("Login failed for user '<token-identified principal>'."));
        }
        const TdsLoginRecord login = server.logins().value(0);
        QVERIFY(login.fedAuth);
        QCOMPARE(login.fedAuthLibrary, quint8(2));
        QCOMPARE(login.fedAuthWorkflow, quint8(3));
        QCOMPARE(login.accessToken, token);
        QVERIFY(server.protocolErrors().isEmpty());
    }

    void routingNamesTheOtherServer()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setRouting(TdsRoute{QStringLiteral("localhost"), 4321});
        server.start();
        RawClient client;
        const QList<Token> answer = tokens(logIn(client, server.port()));
        const Token routing = answer[answer.size() - 2];
        QCOMPARE(routing.type, quint8(0xE3));
        const QByteArray value = QByteArray(1, 0) + le16(4321) + le16(9) + utf16(QStringLiteral("localhost"));
        QCOMPARE(routing.body.mid(2), QByteArray(1, 20) + le16(quint16(value.size())) + value + le16(0));
    }

    void largeResponsesSplitIntoPacketsOfTheAgreedSize()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        TdsResultSet set{{TdsColumn::nVarChar(QStringLiteral("v"), TdsColumn::Max)}, {}};
        for (int i = 0; i < 20; ++i)
            set.rows.append({QString(100, QLatin1Char('x'))});
        server.addBatch(QStringLiteral("big"), TdsResponse().rows(set));
        server.start();
        RawClient client;
        LoginFields fields;
        fields.packetSize = 512;
        logIn(client, server.port(), fields);
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("big")));
        int packets = 0;
        const QByteArray answer = client.receive(nullptr, &packets);
        QVERIFY2(packets >= (answer.size() + 503) / 504, qPrintable(QString::number(packets)));
        QVERIFY(answer.endsWith(hex("fd 1000 c100") + le64(20)));
    }

    void repeatedRowsStreamTheSameBytesAsPlainRows()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        TdsResultSet block{{TdsColumn::integer(QStringLiteral("id")), TdsColumn::nVarChar(QStringLiteral("name"), 20)},
                           {{1, QStringLiteral("one")}, {2, nullptr}, {3, QStringLiteral("three")}}};
        TdsResultSet whole = block;
        for (int i = 1; i < 30000; ++i)
            whole.rows += block.rows;
        server.addBatch(QStringLiteral("plain"), TdsResponse().rows(whole));
        server.addBatch(QStringLiteral("repeated"), TdsResponse().repeatedRows(block, 30000));
        server.start();
        RawClient client;
        logIn(client, server.port());
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("plain")));
        int plainPackets = 0;
        const QByteArray plain = client.receive(nullptr, &plainPackets);
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("repeated")));
        int packets = 0;
        const QByteArray repeated = client.receive(nullptr, &packets);
        QCOMPARE(repeated.size(), plain.size());
        QVERIFY(repeated == plain);
        QVERIFY(repeated.endsWith(hex("fd 1000 c100") + le64(90000)));
        QCOMPARE(packets, plainPackets); // whole packets but the last
    }

    void attentionStopsRepeatedRowsOnARowBoundary()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        TdsResultSet block{{TdsColumn::bigInt(QStringLiteral("n")).notNull()}, {{std::int64_t(7)}}};
        server.addBatch(QStringLiteral("endless"), TdsResponse().repeatedRows(block, 100000000));
        server.start();
        RawClient client;
        logIn(client, server.port());
        client.send(0x01, allHeaders(0) + utf16(QStringLiteral("endless")));
        QTRY_COMPARE(server.batchTexts(), QStringList{QStringLiteral("endless")});
        client.send(0x06, {});
        const QByteArray answer = client.receive();
        // COLMETADATA (13 bytes for one NOT NULL bigint named n), whole 9-byte rows and a DONE
        // end the interrupted response; DONE_ATTN follows as a message of its own.
        const QByteArray metadata = hex("81 0100 00000000 0000 7f 01") + utf16(QStringLiteral("n"));
        QVERIFY(answer.startsWith(metadata));
        QVERIFY(answer.endsWith(hex("fd 0000 0000") + le64(0)));
        QCOMPARE(client.receive(), hex("fd 2000 0000") + le64(0));
        const QByteArray rows = answer.mid(metadata.size(), answer.size() - metadata.size() - 13);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.size() % 9, 0);
        for (qsizetype at = 0; at < rows.size(); at += 9)
            QVERIFY(rows.mid(at, 9) == hex("d1") + le64(7));
        QVERIFY(rows.size() / 9 < 100000000);
        // The session goes on.
        server.addBatch(QStringLiteral("after"), TdsResponse().rowsAffected(5));
        QCOMPARE(doneCount(tokens(batch(client, QStringLiteral("after"))).value(0)), quint64(5));
    }

    void offAgainstOffEncryptsTheLoginOnly()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::Off);
        server.start();
        RawClient client;
        QVERIFY(client.connect(server.port()));
        client.send(0x12, prelogin(0x00, false));
        client.receive();
        QVERIFY(client.handshake());
        client.send(0x10, login7({}));
        // The answer comes in clear: the client's TLS layer would not take it.
        client.dropTls();
        QCOMPARE(tokens(client.receive()).last().type, quint8(0xFD));
        QCOMPARE(doneStatus(tokens(batch(client, QStringLiteral("SET NOCOUNT ON"))).value(0)), quint16(0));
        QVERIFY(server.logins().value(0).encrypted);
        QVERIFY(!server.sessions().value(0).tls);
    }

    // After the login a packet longer than the granted size is refused.
    void packetsLongerThanGrantedAreRefused_data()
    {
        QTest::addColumn<int>("packetLength");
        QTest::addColumn<bool>("refused");
        QTest::newRow("as long as granted") << 512 << false;
        QTest::newRow("one byte longer") << 513 << true;
    }

    void packetsLongerThanGrantedAreRefused()
    {
        QFETCH(int, packetLength);
        QFETCH(bool, refused);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setGrantedPacketSize(512);
        server.start();
        RawClient client;
        const QList<Token> login = tokens(logIn(client, server.port()));
        bool granted = false;
        for (const Token &token : login)
            granted = granted || (token.type == 0xE3 && token.body.contains(utf16(QStringLiteral("512"))));
        QVERIFY(granted);
        const QByteArray head = allHeaders(0) + utf16(QStringLiteral("SELECT 1 --"));
        QByteArray payload = head + utf16(QString((packetLength - 8 - head.size()) / 2, QLatin1Char('x')));
        payload.resize(packetLength - 8, ' '); // an odd length is refused by its header alone
        QCOMPARE(payload.size() + 8, packetLength);
        client.send(0x01, payload);
        if (refused) {
            QTRY_COMPARE(server.protocolErrors().size(), 1);
            QVERIFY(server.protocolErrors().first().contains(QStringLiteral("granted 512")));
            QVERIFY(client.closedByServer());
        } else {
            QCOMPARE(tokens(client.receive()).last().type, quint8(0xFD));
            QVERIFY(server.protocolErrors().isEmpty());
        }
    }

    void connectionFaultsHappenWhereAsked_data()
    {
        QTest::addColumn<TdsConnectionFault>("fault");
        QTest::addColumn<bool>("preloginAnswered");
        QTest::newRow("close on prelogin") << TdsConnectionFault::CloseOnPrelogin << false;
        QTest::newRow("close on login") << TdsConnectionFault::CloseOnLogin << true;
    }

    void connectionFaultsHappenWhereAsked()
    {
        QFETCH(TdsConnectionFault, fault);
        QFETCH(bool, preloginAnswered);
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.setConnectionFault(fault);
        server.start();
        RawClient client;
        QVERIFY(client.connect(server.port()));
        client.send(0x12, prelogin(0x02, false));
        QCOMPARE(!client.receive().isEmpty(), preloginAnswered);
        if (preloginAnswered) {
            client.send(0x10, login7({}));
            QVERIFY(client.receive().isEmpty());
        }
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    void queuedLoginAnswersComeFirst()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.queueLoginAnswer(TdsLoginAnswer::loginFailed(QStringLiteral("tester")));
        server.start();
        RawClient first;
        QCOMPARE(messageNumber(tokens(logIn(first, server.port())).value(0)), 18456);
        RawClient second;
        QCOMPARE(tokens(logIn(second, server.port())).last().type, quint8(0xFD));
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(server.logins().size(), 2);
    }

    void scriptsMatchNewestFirstAndRunOut()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.addBatch(QStringLiteral("q"), TdsResponse().rowsAffected(1));
        server.addBatch(QStringLiteral("  q\n"), TdsResponse().rowsAffected(2), 1);
        server.addBatchHandler([](const TdsBatchContext &context) -> std::optional<TdsResponse> {
            if (!context.text.startsWith(QLatin1String("db")))
                return std::nullopt;
            return TdsResponse().info(0, context.database);
        });
        server.start();
        RawClient client;
        logIn(client, server.port());
        QCOMPARE(doneCount(tokens(batch(client, QStringLiteral("q"))).value(0)), quint64(2));
        QCOMPARE(doneCount(tokens(batch(client, QStringLiteral("q"))).value(0)), quint64(1));
        QCOMPARE(messageText(tokens(batch(client, QStringLiteral("db?"))).value(0)), QStringLiteral("Sales"));
        QCOMPARE(tokens(batch(client, QStringLiteral("unscripted"))).value(0).type, quint8(0xFD));
    }

    void browserResponderNamesTheInstancePort()
    {
        TdsBrowserResponder browser;
        browser.addInstance(QStringLiteral("NAMED"), 14330);
        browser.start();
        QUdpSocket socket;
        socket.writeDatagram(QByteArray("\x04named", 6), QHostAddress::LocalHost, browser.port());
        QVERIFY(socket.waitForReadyRead(5000));
        const QByteArray reply = socket.receiveDatagram().data();
        const QByteArray text = "ServerName;TARNWELLTEST;InstanceName;NAMED;IsClustered;No;Version;16.0.1000.6;tcp;14330;;";
        QCOMPARE(reply, QByteArray(1, 5) + le16(quint16(text.size())) + text);
        QCOMPARE(browser.requests(), QList<QString>{QStringLiteral("named")});
    }

    void malformedRequestsAreRecorded()
    {
        TdsTestServer server;
        server.setEncryption(TdsEncryption::NotSupported);
        server.start();
        RawClient client;
        logIn(client, server.port());
        client.send(0x01, le32(400) + utf16(QStringLiteral("SELECT 1")));
        QVERIFY(client.receive().isEmpty());
        QTRY_COMPARE(server.protocolErrors().size(), 1);
    }
};

TARNWELL_TEST_MAIN(TdsTestServerTest)
#include "TdsTestServerTest.moc"
