#include "support/TestMain.h"

#include "TdsTokenText.h"
#include "sql/tds/FedAuthTokenMessage.h"
#include "sql/tds/Login7Message.h"
#include "sql/tds/PreloginMessage.h"
#include "sql/tds/SqlBatchMessage.h"
#include "sql/tds/TransactionManagerRequest.h"

using namespace Tarnwell;
using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing::TdsWire::Bytes;
using namespace TdsTokenText;

namespace {

quint16 at16(const QByteArray &b, int i)
{
    return quint16(quint8(b[i]) | (quint8(b[i + 1]) << 8));
}

quint32 at32(const QByteArray &b, int i)
{
    return quint32(at16(b, i)) | (quint32(at16(b, i + 2)) << 16);
}

// The UTF-16 text an offset/length pair of LOGIN7 points at.
QString loginText(const QByteArray &login, int pairAt)
{
    const int offset = at16(login, pairAt);
    const int length = at16(login, pairAt + 2);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(at16(login, offset + 2 * i)));
    return text;
}

std::uint8_t unscramble(std::uint8_t b)
{
    b ^= 0xA5;
    return std::uint8_t((b << 4) | (b >> 4));
}

}

class TdsMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void preloginRequestHasTheOptionTable()
    {
        PreloginRequest request;
        request.major = 1;
        request.minor = 2;
        request.build = 0x0304;
        request.instance = QStringLiteral("SQLEXPRESS");
        const QByteArray bytes = PreloginMessage::encode(request);
        // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS: 5 entries of 5 bytes and the terminator.
        QCOMPARE(bytes.left(26), hex("00001a0006" "0100200001" "020021000b" "03002c0004" "0400300001" "ff"));
        QCOMPARE(bytes.mid(26, 6), hex("010203040000"));
        QCOMPARE(bytes.at(32), char(0x01)); // ENCRYPT_ON
        QCOMPARE(bytes.mid(33, 11), QByteArray("SQLEXPRESS\0", 11));
        QCOMPARE(bytes.size(), 49);
    }

    void preloginRequestAsksForFedAuthWhenTold()
    {
        PreloginRequest request;
        request.fedAuthRequired = true;
        const QByteArray bytes = PreloginMessage::encode(request);
        const PreloginResponse parsed = PreloginMessage::decode(bytes);
        QCOMPARE(parsed.fedAuthRequired, std::optional<bool>(true));
        QCOMPARE(parsed.encryption, EncryptionOption::On);
    }

    void preloginResponseIsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QString>("version");
        const QByteArray table = hex("00000b0006" "0100110001" "ff" "10000fa00000");
        QTest::newRow("off") << table + hex("00") << 0 << "16.0.4000";
        QTest::newRow("on") << table + hex("01") << 1 << "16.0.4000";
        QTest::newRow("not supported") << table + hex("02") << 2 << "16.0.4000";
        QTest::newRow("required") << table + hex("03") << 3 << "16.0.4000";
    }

    void preloginResponseIsRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encryption);
        QFETCH(QString, version);
        const PreloginResponse response = PreloginMessage::decode(bytes);
        QCOMPARE(int(response.encryption), encryption);
        QCOMPARE(QStringLiteral("%1.%2.%3").arg(response.major).arg(response.minor).arg(response.build), version);
    }

    void malformedPreloginResponsesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no terminator") << hex("0100060001");
        QTest::newRow("offset outside") << hex("01ff000001ff");
        QTest::newRow("length outside") << hex("0100060005ff01");
        QTest::newRow("no encryption option") << hex("0000060006ff" "0f0000000000");
        QTest::newRow("encryption of two bytes") << hex("0100060002ff0101");
        QTest::newRow("unknown encryption value") << hex("0100060001ff07");
        QTest::newRow("short nonce") << hex("010006000107000b0001ff0000");
    }

    void malformedPreloginResponsesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(ProtocolException, PreloginMessage::decode(bytes));
    }

    void login7CarriesFieldsAndScrambledPassword()
    {
        const Core::SecretText password("Pä$$wörd😀");
        Login7Request request;
        request.hostName = QStringLiteral("client-pc");
        request.userName = QStringLiteral("app_user");
        request.password = &password;
        request.applicationName = QStringLiteral("Tarnwell");
        request.serverName = QStringLiteral("db.example.com");
        request.libraryName = QStringLiteral("Tarnwell TDS");
        request.database = QStringLiteral("Sales");
        request.clientProcessId = 4242;
        const QByteArray login = Login7Message::encode(request);

        QCOMPARE(int(at32(login, 0)), login.size());
        QCOMPARE(login.mid(4, 4), hex("04000074")); // TDS 7.4, little-endian here
        QCOMPARE(at32(login, 8), 8000u);
        QCOMPARE(at32(login, 16), 4242u);
        QCOMPARE(quint8(login[24]), quint8(0xE0));
        QCOMPARE(quint8(login[25]), quint8(0x03));
        QCOMPARE(quint8(login[27]), quint8(0x00)); // no feature extension
        QCOMPARE(int(at16(login, 36)), 94);        // variable data starts right after the fixed part
        QCOMPARE(loginText(login, 36), QStringLiteral("client-pc"));
        QCOMPARE(loginText(login, 40), QStringLiteral("app_user"));
        QCOMPARE(loginText(login, 48), QStringLiteral("Tarnwell"));
        QCOMPARE(loginText(login, 52), QStringLiteral("db.example.com"));
        QCOMPARE(loginText(login, 60), QStringLiteral("Tarnwell TDS"));
        QCOMPARE(loginText(login, 68), QStringLiteral("Sales"));

        const int offset = at16(login, 44);
        const int units = at16(login, 46);
        const QString expected = QString::fromUtf8("Pä$$wörd😀");
        QCOMPARE(units, int(expected.size())); // the emoji takes two UTF-16 units
        QByteArray clear;
        for (int i = 0; i < 2 * units; ++i)
            clear.append(char(unscramble(std::uint8_t(login[offset + i]))));
        QCOMPARE(clear, utf16(expected));
        QVERIFY(!login.contains(utf16(QStringLiteral("P")) + utf16(QStringLiteral("ä"))));
    }

    void login7WithFedAuthAddsTheFeatureBlock()
    {
        Login7Request request;
        request.database = QStringLiteral("db");
        request.fedAuth = FedAuthFeature{true, FedAuthFeature::WorkflowDefault};
        const QByteArray login = Login7Message::encode(request);
        QCOMPARE(quint8(login[27]), quint8(Login7Message::ExtensionFlag));
        QCOMPARE(int(at16(login, 58)), 4);
        const int pointerAt = at16(login, 56);
        const int featuresAt = int(at32(login, pointerAt));
        QCOMPARE(login.mid(featuresAt), hex("02" "02000000" "05" "03" "ff"));
        QCOMPARE(int(at32(login, 0)), login.size());
        QCOMPARE(int(at16(login, 44 + 2)), 0); // no password
    }

    void login7WithIntegratedSecuritySendsTheFirstToken()
    {
        Login7Request request;
        request.integratedSecurity = true;
        request.sspi = QByteArray("NEGOTIATE");
        const QByteArray login = Login7Message::encode(request);
        QCOMPARE(quint8(login[25]), quint8(0x83));
        const int offset = at16(login, 78);
        const int length = at16(login, 80);
        QCOMPARE(login.mid(offset, length), QByteArray("NEGOTIATE"));
    }

    void sqlBatchHasAllHeadersWithTheDescriptor()
    {
        const QByteArray batch = SqlBatchMessage::encode(QStringLiteral("SELECT 1"), 0x1122334455667788ULL);
        QCOMPARE(batch.left(22), hex("16000000" "12000000" "0200" "8877665544332211" "01000000"));
        QCOMPARE(batch.mid(22), utf16(QStringLiteral("SELECT 1")));
    }

    void transactionRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray none = hex("16000000120000000200" "0000000000000000" "01000000");
        const QByteArray open = hex("16000000120000000200" "0100000000000000" "01000000");
        QTest::newRow("begin") << TransactionManagerRequest::begin(0, IsolationLevel::Unspecified) << none + hex("0500" "00" "00");
        QTest::newRow("begin serializable") << TransactionManagerRequest::begin(0, IsolationLevel::Serializable) << none + hex("0500" "04" "00");
        QTest::newRow("commit") << TransactionManagerRequest::commit(1) << open + hex("0700" "00" "00");
        QTest::newRow("rollback") << TransactionManagerRequest::rollback(1) << open + hex("0800" "00" "00");
    }

    void transactionRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes, expected);
    }

    void fedAuthTokenMessage()
    {
        const QByteArray message = FedAuthTokenMessage::encode(Core::SecretText("eyJ0"));
        QCOMPARE(message, hex("0c000000" "08000000") + utf16(QStringLiteral("eyJ0")));
    }
};

TARNWELL_TEST_MAIN(TdsMessagesTest)
#include "TdsMessagesTest.moc"
