#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/IdentityTestSupport.h"
#include "core/identity/OAuthClient.h"
#include "support/TestMain.h"

#include <QUrlQuery>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing;
using namespace Tarnwell::Testing::Identity;
using namespace std::chrono_literals;

namespace {

constexpr auto ClientId = "11111111-2222-3333-4444-555555555555";
const QByteArray TokenPath = "/organizations/oauth2/v2.0/token";
const QStringList Scopes{QStringLiteral("https://database.windows.net//.default")};
const QString Unreadable = QStringLiteral(
    "Tarnwell::Core::Identity::AuthenticationFailedException: The sign-in service sent an answer Tarnwell cannot "
    "read (HTTP 200).");

std::unique_ptr<OAuthClient> clientFor(const HttpTestServer &server)
{
    QUrl authority = server.url(QStringLiteral("/"));
    authority.setPath(QString());
    return std::make_unique<OAuthClient>(OAuthClientOptions{authority, QString::fromLatin1(ClientId), 10s});
}

SecretText secret(const QByteArray &text)
{
    return SecretText(std::string_view(text.constData(), std::size_t(text.size())));
}

Outcome<TokenResponse> refresh(const HttpTestServer &server, const QByteArray &refreshToken)
{
    const std::unique_ptr<OAuthClient> client = clientFor(server);
    return settle(client->RefreshAsync(QStringLiteral("organizations"), Scopes, secret(refreshToken), {}));
}

Outcome<TokenResponse> redeem(const HttpTestServer &server, const QByteArray &code, const QByteArray &verifier)
{
    const std::unique_ptr<OAuthClient> client = clientFor(server);
    return settle(client->RedeemCodeAsync(QStringLiteral("organizations"), Scopes, secret(code),
                                          QStringLiteral("http://localhost:5555"), secret(verifier), {}));
}

}

class OAuthClientTest : public QObject
{
    Q_OBJECT

private slots:
    void refreshTokensAreOpaque_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("personal account") << QByteArray("M.C5_BAY.-CZ*!$xR9vq!Lm*0$a") << true;
        QTest::newRow("every visible sign") << QByteArray("a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~z") << true;
        QTest::newRow("base64") << QByteArray("0.AXEAv4j5cvGGr0GRqy180BHbR+/aa==") << true;
        QTest::newRow("blank inside") << QByteArray("abc def") << false;
        QTest::newRow("line break") << QByteArray("abc\r\nX-Evil: 1") << false;
        QTest::newRow("tab") << QByteArray("abc\tdef") << false;
        QTest::newRow("not ASCII") << QByteArray("abc\xC3\xA9") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void refreshTokensAreOpaque()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, accepted);
        HttpTestServer server;
        // The token goes into the answer as a JSON string.
        const std::string escaped =
            boost::json::serialize(boost::json::string(token.constData(), std::size_t(token.size())));
        server.on("POST", TokenPath,
                  HttpTestResponse::json(200, R"({"token_type":"Bearer","expires_in":3599,"access_token":"at-1",)"
                                              R"("refresh_token":)" + QByteArray::fromStdString(escaped) + "}"));

        const Outcome<TokenResponse> first = refresh(server, "rt-0");
        if (!accepted) {
            QCOMPARE(first.errorText(), Unreadable);
            return;
        }
        QCOMPARE(first.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(first.value->RefreshToken.revealQString(), QString::fromLatin1(token));

        // Sent back escaped in the form, and read back by the service exactly.
        QVERIFY(refresh(server, token).value);
        const QUrlQuery form(QString::fromLatin1(server.requests().constLast().body));
        QCOMPARE(form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded).toLatin1(), token);
    }

    void accessTokensKeepTheirFixedForm()
    {
        HttpTestServer server;
        server.on("POST", TokenPath,
                  HttpTestResponse::json(200, quoted("{'expires_in':3599,'access_token':'at*1','refresh_token':'r'}")));
        QCOMPARE(refresh(server, "rt-0").errorText(), Unreadable);
    }

    void aMissingLifetimeIsShort_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("lifetime"); // seconds; 0: refused
        QTest::newRow("missing") << quoted("{'token_type':'Bearer','access_token':'at-1'}") << qint64(300);
        QTest::newRow("null") << quoted("{'access_token':'at-1','expires_in':null}") << qint64(300);
        QTest::newRow("given") << quoted("{'access_token':'at-1','expires_in':3599}") << qint64(3599);
        QTest::newRow("given as text") << quoted("{'access_token':'at-1','expires_in':'4000'}") << qint64(4000);
        QTest::newRow("zero") << quoted("{'access_token':'at-1','expires_in':0}") << qint64(0);
        QTest::newRow("not a number") << quoted("{'access_token':'at-1','expires_in':'soon'}") << qint64(0);
        QTest::newRow("years") << quoted("{'access_token':'at-1','expires_in':99999999}") << qint64(0);
    }

    void aMissingLifetimeIsShort()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, lifetime);
        HttpTestServer server;
        server.on("POST", TokenPath, HttpTestResponse::json(200, body));

        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Outcome<TokenResponse> outcome = refresh(server, "rt-0");
        if (lifetime == 0) {
            QCOMPARE(outcome.errorText(), Unreadable);
            return;
        }
        QCOMPARE(outcome.errorText(), QStringLiteral("<no error>"));
        const qint64 left = before.secsTo(outcome.value->Access.ExpiresOn);
        QVERIFY2(left >= lifetime - 5 && left <= lifetime + 5, qPrintable(QString::number(left)));
    }

    // Each secret the client holds for a request, echoed by the service where no pattern
    // of the scrubber would find it: glued to words, escaped, or cut by the length limit.
    void echoedSecretsNeverReachTheMessage_data()
    {
        QTest::addColumn<QByteArray>("grant");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QByteArray>("description");

        const QByteArray refreshToken = "Rt0pQ!x*Z$9vLmK2";
        const QByteArray code = "Cd0e4FghJk7Lmn2P";
        const QByteArray verifier = "Vf8kQz3Wx5Yb7Nc9Md1Lp4Rt6Sv0Uh2Gj8Kf5Ae3Bq";
        QTest::newRow("refresh token, glued") << QByteArray("refresh") << refreshToken << QByteArray("invalid_request")
                                              << "AADSTS9002313: the token" + refreshToken + "is malformed.";
        QTest::newRow("refresh token, escaped")
            << QByteArray("refresh") << refreshToken << QByteArray("invalid_request")
            << QByteArray("Body was grant_type=refresh_token&refresh_token=Rt0pQ%21x%2aZ%249vLmK2&scope=x");
        QTest::newRow("refresh token as the error") << QByteArray("refresh") << refreshToken
                                                    << "bad" + refreshToken << QByteArray();
        QTest::newRow("refresh token at the cut")
            << QByteArray("refresh") << refreshToken << QByteArray("invalid_request")
            << QByteArray(292, 'x') + refreshToken + " and more";
        QTest::newRow("code, glued") << QByteArray("code") << code << QByteArray("invalid_grant")
                                     << "AADSTS70000: code" + code + "was used.";
        QTest::newRow("verifier, glued") << QByteArray("verifier") << verifier << QByteArray("invalid_grant")
                                         << "AADSTS501481: expected" + verifier + "(plain).";
        QTest::newRow("verifier at the cut") << QByteArray("verifier") << verifier << QByteArray("invalid_grant")
                                             << QByteArray(280, 'y') + verifier;
    }

    void echoedSecretsNeverReachTheMessage()
    {
        QFETCH(QByteArray, grant);
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, error);
        QFETCH(QByteArray, description);
        HttpTestServer server;
        QByteArray body = quoted("{'error':'") + error + quoted("'");
        if (!description.isEmpty())
            body += quoted(",'error_description':'") + description + quoted("'");
        server.on("POST", TokenPath, HttpTestResponse::json(400, body + "}"));

        const Outcome<TokenResponse> outcome =
            grant == "refresh" ? refresh(server, secret)
            : grant == "code"  ? redeem(server, secret, "Vf8kQz3Wx5Yb7Nc9Md1Lp4Rt6Sv0Uh2Gj8Kf5Ae3Bq")
                               : redeem(server, "Cd0e4FghJk7Lmn2P", secret);

        const QString message = outcome.errorText();
        QVERIFY2(message.startsWith(QStringLiteral(
                     "Tarnwell::Core::Identity::AuthenticationFailedException: The sign-in service refused the request: ")),
                 qPrintable(message));
        QVERIFY2(message.contains(u"***"), qPrintable(message));
        // Not the secret, and not a piece of it either.
        for (qsizetype at = 0; at + 6 <= secret.size(); ++at)
            QVERIFY2(!message.contains(QString::fromLatin1(secret.mid(at, 6))), qPrintable(message));
    }

    void maskingFindsEveryCopy()
    {
        const SecretText first = secret("p!a$s*1");
        const SecretText second = secret("zz9");
        QCOMPARE(OAuthClient::Masked(QStringLiteral("ap!a$s*1b p%21A%24s%2A1 zz9zz9"), {&first, &second, nullptr}),
                 QStringLiteral("a***b *** ******"));
        const SecretText empty;
        QCOMPARE(OAuthClient::Masked(QStringLiteral("as it was"), {&empty}), QStringLiteral("as it was"));
    }
};

TARNWELL_TEST_MAIN(OAuthClientTest)
#include "OAuthClientTest.moc"
