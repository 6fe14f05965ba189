#include "core/Errors.h"
#include "core/diagnostics/DiagnosticCredential.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/AzureCliCredential.h"
#include "core/identity/IdentityTestSupport.h"
#include "support/LogTurnedOn.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>
#include <stop_token>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing::Identity;
using Tarnwell::Core::Diagnostics::DiagnosticCredential;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using namespace std::chrono_literals;

namespace {

const QString SqlScope = QStringLiteral("https://database.windows.net//.default");
const QString Failed = QStringLiteral("Tarnwell::Core::Identity::AuthenticationFailedException: ");
const QString Unreadable = Failed + QStringLiteral("The Azure command-line tool gave an answer Tarnwell cannot read.");
const QByteArray Token = "eyJ0eXAiOiJKV1QifQ.eyJhdWQiOiJzcWwifQ.c2lnbmF0dXJl";

// One token request of an Azure CLI credential with its default options.
Outcome<AccessToken> askAz(const TokenRequestContext &context)
{
    AzureCliCredential credential;
    return settle(credential.GetTokenAsync(context, {}));
}

// A script that prints a JSON answer (single quotes become double quotes).
QByteArray printing(const QByteArray &json)
{
    return "cat <<'EOF'\n" + QByteArray(json).replace('\'', '"') + "\nEOF";
}

}

class AzureCliCredentialTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tarnwell::Testing::LogTurnedOn> m_log;

private slots:
    void init() { m_log = std::make_unique<Tarnwell::Testing::LogTurnedOn>(); QVERIFY(m_log->isOn()); }
    void cleanup() { m_log.reset(); }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("onlyOnPath");
        QTest::addColumn<QString>("expected"); // the token, or the error

        const qint64 inAnHour = QDateTime::currentSecsSinceEpoch() + 3600;
        const QByteArray localInAnHour =
            QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")).toUtf8();
        QTest::newRow("token") << FakeAz::tokenAnswer(Token) << false << QString::fromLatin1(Token);
        QTest::newRow("older expiry form")
            << printing("{'accessToken':'" + Token + "','expiresOn':'" + localInAnHour + "','tokenType':'Bearer'}")
            << false << QString::fromLatin1(Token);
        QTest::newRow("not signed in")
            << QByteArray("echo \"ERROR: Please run 'az login' to setup account.\" >&2; exit 1") << false
            << Failed + QStringLiteral("You are not signed in to the Azure command-line tool. Run az login, then try "
                                       "again.");
        QTest::newRow("other failure")
            << QByteArray("echo 'WARNING: a warning' >&2; echo 'ERROR: The subscription was not found' >&2; exit 2")
            << false
            << Failed + QStringLiteral("The Azure command-line tool could not get a token: The subscription was "
                                       "not found.");
        QTest::newRow("garbage") << QByteArray("echo '<html>Something went wrong</html>'") << false << Unreadable;
        QTest::newRow("empty") << QByteArray("true") << false << Unreadable;
        QTest::newRow("token with a blank")
            << printing("{'accessToken':'abc def','expires_on':" + QByteArray::number(inAnHour) + "}") << false
            << Unreadable;
        QTest::newRow("token with a line break")
            << printing("{'accessToken':'abc\\r\\nX: y','expires_on':" + QByteArray::number(inAnHour) + "}") << false
            << Unreadable;
        QTest::newRow("expired") << printing("{'accessToken':'" + Token + "','expires_on':1000000000}") << false
                                 << Unreadable;
        QTest::newRow("no expiry") << printing("{'accessToken':'" + Token + "'}") << false << Unreadable;
        QTest::newRow("not an object") << printing("['" + Token + "']") << false << Unreadable;
        QTest::newRow("missing") << QByteArray() << true
                                 << Failed +
                                        QStringLiteral("The Azure command-line tool (az) was not found. Install it "
                                                       "and run az login, or turn off \"Use az login\" in Settings.");
        QTest::newRow("slow") << QByteArray("exec sleep 10") << false
                              << Failed +
                                     QStringLiteral("The Azure command-line tool did not answer within 2 seconds.");
    }

    void answers()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, onlyOnPath);
        QFETCH(QString, expected);
        FakeAz az(script, onlyOnPath ? FakeAz::PathMode::Only : FakeAz::PathMode::First);
        auto credential = std::make_shared<DiagnosticCredential>(
            std::make_shared<AzureCliCredential>(AzureCliCredentialOptions{2s}), QStringLiteral("az login"));

        QElapsedTimer timer;
        timer.start();
        const Outcome<AccessToken> outcome = settle(credential->GetTokenAsync(contextFor(SqlScope), {}));
        QCOMPARE(tokenText(outcome), expected);
        QVERIFY(timer.elapsed() < 8000);
        if (outcome.value)
            QVERIFY(outcome.value->ExpiresOn > QDateTime::currentDateTimeUtc().addSecs(3000));

        const QString log = QString::fromUtf8(fileContent(m_log->path()));
        QVERIFY(!log.contains(QString::fromLatin1(Token)));
        if (outcome.error)
            QVERIFY2(log.contains(QStringLiteral("[Token] A token for ") + SqlScope +
                                  QStringLiteral(" in the home tenant with az login failed: ") + expected),
                     qPrintable(log));
    }

    void argumentsAreSeparate_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::addColumn<QStringList>("arguments");

        const QStringList base{QStringLiteral("account"), QStringLiteral("get-access-token"),
                               QStringLiteral("--output"), QStringLiteral("json"), QStringLiteral("--resource")};
        QTest::newRow("default scope") << QStringLiteral("https://management.azure.com/.default")
                                       << std::optional<QString>()
                                       << base + QStringList{QStringLiteral("https://management.azure.com")};
        QTest::newRow("tenant") << SqlScope << std::optional<QString>(QStringLiteral(" contoso.example "))
                                << base + QStringList{QStringLiteral("https://database.windows.net/"),
                                                      QStringLiteral("--tenant"), QStringLiteral("contoso.example")};
        QTest::newRow("blank tenant") << QStringLiteral("api://tarnwell")
                                      << std::optional<QString>(QStringLiteral("  "))
                                      << base + QStringList{QStringLiteral("api://tarnwell")};
        QTest::newRow("quotes stay as they are")
            << QStringLiteral("https://x.example/'$(id>pwned)'") << std::optional<QString>()
            << base + QStringList{QStringLiteral("https://x.example/'$(id>pwned)'")};
    }

    void argumentsAreSeparate()
    {
        QFETCH(QString, scope);
        QFETCH(std::optional<QString>, tenant);
        QFETCH(QStringList, arguments);
        FakeAz az(FakeAz::tokenAnswer(Token));
        QCOMPARE(tokenText(askAz(contextFor(scope, tenant))), QString::fromLatin1(Token));
        QCOMPARE(az.arguments(), arguments);
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    void badRequestsNeverRunTheTool_data()
    {
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::addColumn<QString>("error");

        const QString argument = QStringLiteral("Tarnwell::Core::ArgumentException: ");
        QTest::newRow("two scopes") << QStringList{SqlScope, SqlScope} << std::optional<QString>()
                                    << argument + QStringLiteral("The Azure command-line sign-in gets a token for one "
                                                                 "scope at a time. (Parameter 'context')");
        QTest::newRow("option as scope") << QStringList{QStringLiteral("--debug")} << std::optional<QString>()
                                         << argument +
                                                QStringLiteral("The scope \"--debug\" cannot be passed to the Azure "
                                                               "command-line tool. (Parameter 'context')");
        QTest::newRow("blank in scope") << QStringList{QStringLiteral("https://a b/.default")}
                                        << std::optional<QString>()
                                        << argument +
                                               QStringLiteral("The scope \"https://a b/.default\" cannot be passed "
                                                              "to the Azure command-line tool. (Parameter 'context')");
        QTest::newRow("option as tenant")
            << QStringList{SqlScope} << std::optional<QString>(QStringLiteral("--debug"))
            << argument + QStringLiteral("The tenant id \"--debug\" is not valid. (Parameter 'context')");
    }

    void badRequestsNeverRunTheTool()
    {
        QFETCH(QStringList, scopes);
        QFETCH(std::optional<QString>, tenant);
        QFETCH(QString, error);
        FakeAz az(FakeAz::tokenAnswer(Token));
        QCOMPARE(askAz(TokenRequestContext{scopes, tenant, std::nullopt}).errorText(), error);
        QVERIFY(az.arguments().isEmpty());
    }

    void stoppingKillsTheTool()
    {
        FakeAz az("exec sleep 30");
        AzureCliCredential credential(AzureCliCredentialOptions{60s});
        std::stop_source stop;
        QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(settle(credential.GetTokenAsync(contextFor(SqlScope), stop.get_token())).errorText(),
                 QStringLiteral("Tarnwell::Core::OperationCanceledException: The token request was cancelled."));
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!az.arguments().isEmpty());
    }
};

TARNWELL_TEST_MAIN(AzureCliCredentialTest)
#include "AzureCliCredentialTest.moc"
