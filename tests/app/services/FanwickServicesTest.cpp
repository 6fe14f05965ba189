#include "app/services/FanwickServices.h"

#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/identity/SignInRequiredException.h"
#include "runner/RunResult.h"
#include "shell/dialogs/IDialogService.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlService.h"
#include "support/AwaitTask.h"
#include "support/app/AppStores.h"
#include "support/app/QueuedPasswords.h"
#include "support/fakes/FakeAccount.h"
#include "support/TestMain.h"
#include "support/tds/TdsTestServer.h"

#include <QCoroTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

using namespace Tarnwell::Core;
using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Fanwick::Desktop::Services;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Testing;
using Credential = std::shared_ptr<Tarnwell::Core::Identity::TokenCredential>;

Q_DECLARE_METATYPE(Tarnwell::Sql::SqlTarget)

namespace {

const QString CannotRemember =
    QStringLiteral("Tarnwell keeps the password until it closes, but cannot remember it: the system's secure store "
                   "cannot be reached. On Linux, install and unlock a keyring such as gnome-keyring.");

// The password dialog: gives the queued answers in turn, as if the user typed them.
using FakeWindows = Tarnwell::Testing::App::QueuedPasswords;
using Prompt = Tarnwell::Testing::App::PasswordPrompt;

SqlTarget Login(const QString &server, const QString &user, const QString &database = QStringLiteral("db"))
{
    return SqlTarget(server, database, SqlSignIn::SqlLogin, true, user);
}

SharedList<SqlTarget> Targets(std::vector<SqlTarget> targets)
{
    return SharedList<SqlTarget>(std::move(targets));
}

}

class FanwickServicesTest : public QObject, public Tarnwell::Testing::App::AppStores<>
{
    Q_OBJECT

private:
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<Tarnwell::Testing::FakeAccount> m_account;
    // What the factory was given, one entry per service made.
    std::shared_ptr<std::vector<Credential>> m_made;
    FanwickServices &services() { return *m_services; }

    bool Known(const QString &server, const QString &user) { return m_passwords->Get(server, user).has_value(); }
    std::optional<QString> Remembered(const QString &server, const QString &user)
    {
        const auto password = m_passwords->Get(server, user);
        return password ? std::optional<QString>(password->revealQString()) : std::nullopt;
    }

private slots:
    void init()
    {
        SetUpStores();
        m_dialogs = std::make_unique<Tarnwell::Testing::FakeDialogs>(/*unqueuedAnswer=*/false);
        m_windows = std::make_unique<FakeWindows>();
        m_account = std::make_unique<Tarnwell::Testing::FakeAccount>(Tarnwell::Testing::FakeAccount::Mode::Give);
        m_made = std::make_shared<std::vector<Credential>>();
        MakeServices(Tarnwell::Testing::App::Recording(m_made, FanwickServices::SqlServices(*m_passwords)), *m_account, *m_windows);
    }

    void cleanup() { TearDownStores(); }

    void holdsItsMembers()
    {
        QCOMPARE(&services().Credentials(), static_cast<ICredentialSource *>(m_account.get()));
        QCOMPARE(&services().Assistant(), m_assistant.get());
        QCOMPARE(&services().Settings(), m_settings.get());
        QCOMPARE(&services().Lists(), m_lists.get());
        QCOMPARE(&services().Dialogs(), static_cast<Tarnwell::Desktop::Dialogs::IDialogService *>(m_dialogs.get()));
        QCOMPARE(&services().Windows(), static_cast<IFanwickWindows *>(m_windows.get()));
        QCOMPARE(&services().Passwords(), m_passwords.get());
        QVERIFY(services().CreateSqlService()(nullptr));
        QCOMPARE(m_made->size(), std::size_t(1));
    }

    // --- The password step

    void asksOncePerServerAndLogin()
    {
        m_windows->Answer(QStringLiteral("  Pa55 word "), true);
        const auto targets = Targets({
            Login(QStringLiteral(" Srv1"), QStringLiteral("Sa ")),
            Login(QStringLiteral("srv1"), QStringLiteral("sa"), QStringLiteral("other")),
        });
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(targets, std::nullopt)));

        QCOMPARE(m_windows->Prompts().size(), std::size_t(1));
        QCOMPARE(m_windows->Prompts()[0].Server, QStringLiteral("Srv1"));
        QCOMPARE(m_windows->Prompts()[0].Login, QStringLiteral("Sa"));
        QCOMPARE(m_windows->Prompts()[0].Problem, std::nullopt);
        // Kept as typed, under the pair, and in the secure store as asked.
        QCOMPARE(Remembered(QStringLiteral("SRV1"), QStringLiteral("SA")), QStringLiteral("  Pa55 word "));
        QCOMPARE(m_store->Value(SqlPasswords::Key(QStringLiteral("srv1"), QStringLiteral("sa"))),
                 QStringLiteral("  Pa55 word "));
        // The keyring is never waited on from the UI thread.
        QVERIFY(!m_store->CalledOnUiThread());

        // Known now: no second prompt.
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(targets, std::nullopt)));
        QCOMPARE(m_windows->Prompts().size(), std::size_t(1));
    }

    void anAnswerWithoutRememberLeavesTheStore()
    {
        m_store->Put(SqlPasswords::Key(QStringLiteral("srv"), QStringLiteral("app")), QStringLiteral("old"));
        m_passwords->Forget(QStringLiteral("srv"), QStringLiteral("app"));
        m_windows->Answer(QStringLiteral("new"), false);
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(Targets({Login(QStringLiteral("srv"), QStringLiteral("app"))}),
                                                          std::nullopt)));
        QCOMPARE(Remembered(QStringLiteral("srv"), QStringLiteral("app")), QStringLiteral("new"));
        QVERIFY(!m_store->Has(SqlPasswords::Key(QStringLiteral("srv"), QStringLiteral("app"))));
    }

    void targetsWithoutASqlLoginNeverAsk_data()
    {
        QTest::addColumn<SqlTarget>("target");
        QTest::newRow("entra") << SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false,
                                            QStringLiteral("sa"));
        QTest::newRow("windows") << SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Windows, false,
                                              QStringLiteral("sa"));
        QTest::newRow("no user") << SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::SqlLogin, false);
        QTest::newRow("empty user") << Login(QStringLiteral("s"), QString());
        QTest::newRow("blank user") << Login(QStringLiteral("s"), QStringLiteral(" \t "));
    }

    void targetsWithoutASqlLoginNeverAsk()
    {
        QFETCH(SqlTarget, target);
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(Targets({target}), QStringLiteral("problem"))));
        QVERIFY(m_windows->Prompts().empty());
    }

    void noTargetsNeedNothing()
    {
        QVERIFY(awaitTask(services().EnsurePasswordsAsync({}, std::nullopt)));
        QVERIFY(m_windows->Prompts().empty());
    }

    void aCancelledPromptStopsAtOnce()
    {
        m_windows->Answer(QStringLiteral("one"));
        m_windows->Cancel();
        m_windows->Answer(QStringLiteral("three"));
        const auto targets = Targets({
            Login(QStringLiteral("a"), QStringLiteral("u")),
            Login(QStringLiteral("b"), QStringLiteral("u")),
            Login(QStringLiteral("c"), QStringLiteral("u")),
        });
        QVERIFY(!awaitTask(services().EnsurePasswordsAsync(targets, QStringLiteral("Why"))));

        QCOMPARE(m_windows->Prompts().size(), std::size_t(2));
        QCOMPARE(m_windows->Prompts()[1].Server, QStringLiteral("b"));
        QCOMPARE(Remembered(QStringLiteral("a"), QStringLiteral("u")), QStringLiteral("one"));
        QVERIFY(!Known(QStringLiteral("b"), QStringLiteral("u")));
        QVERIFY(!Known(QStringLiteral("c"), QStringLiteral("u")));
    }

    void theProblemGoesToEveryPrompt()
    {
        m_windows->Answer(QStringLiteral("1"));
        m_windows->Answer(QStringLiteral("2"));
        const QString problem = QStringLiteral("SQL Server refused the password for u on a. Enter it again.");
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(
            Targets({Login(QStringLiteral("a"), QStringLiteral("u")), Login(QStringLiteral("b"), QStringLiteral("u"))}),
            problem)));
        QCOMPARE(m_windows->Prompts().size(), std::size_t(2));
        for (const Prompt &prompt : m_windows->Prompts())
            QCOMPARE(prompt.Problem, problem);
    }

    void aPasswordInTheSecureStoreIsNotAskedFor()
    {
        // Left by an earlier run of the program.
        m_store->Put(SqlPasswords::Key(QStringLiteral("srv"), QStringLiteral("app")), QStringLiteral("stored"));
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(Targets({Login(QStringLiteral(" SRV "), QStringLiteral("App"))}),
                                                          std::nullopt)));
        QVERIFY(m_windows->Prompts().empty());
        // It joined the memory: still there when the store forgets it.
        m_store->SetUnreachable(true);
        QCOMPARE(Remembered(QStringLiteral("srv"), QStringLiteral("app")), QStringLiteral("stored"));
    }

    void anUnreachableStoreDoesNotStopTheRun()
    {
        m_store->SetUnreachable(true);
        m_windows->Answer(QStringLiteral("pw"), true);
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(Targets({Login(QStringLiteral("s"), QStringLiteral("u"))}),
                                                          std::nullopt)));
        QCOMPARE(Remembered(QStringLiteral("s"), QStringLiteral("u")), QStringLiteral("pw"));
    }

    // --- Remembering a typed password

    void rememberPasswordKeepsItAndReportsTheStore()
    {
        QCOMPARE(services().RememberPassword(QStringLiteral("s"), QStringLiteral("u"), SecretText("one"), true),
                 std::nullopt);
        QCOMPARE(m_store->Value(SqlPasswords::Key(QStringLiteral("s"), QStringLiteral("u"))), QStringLiteral("one"));
        QCOMPARE(services().RememberPassword(QStringLiteral("s"), QStringLiteral("u"), SecretText("two"), false),
                 std::nullopt);
        QVERIFY(!m_store->Has(SqlPasswords::Key(QStringLiteral("s"), QStringLiteral("u"))));
        QCOMPARE(Remembered(QStringLiteral("s"), QStringLiteral("u")), QStringLiteral("two"));

        m_store->SetUnreachable(true);
        QCOMPARE(services().RememberPassword(QStringLiteral("s2"), QStringLiteral("u"), SecretText("three"), true),
                 CannotRemember);
        QCOMPARE(Remembered(QStringLiteral("s2"), QStringLiteral("u")), QStringLiteral("three"));
    }

    void rememberPasswordLetsOtherErrorsThrough()
    {
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::ArgumentException,
                                 services().RememberPassword(QStringLiteral("s"), QStringLiteral("u"), SecretText(), true));
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::ArgumentException,
                                 services().RememberPassword(QStringLiteral(" "), QStringLiteral("u"), SecretText("p"), true));
    }

    void passwordAnswersCompareByValue()
    {
        QCOMPARE(SqlPasswordAnswer(SecretText("a"), true), SqlPasswordAnswer(SecretText("a"), true));
        QVERIFY(SqlPasswordAnswer(SecretText("a"), true) != SqlPasswordAnswer(SecretText("a"), false));
        QVERIFY(SqlPasswordAnswer(SecretText("a"), true) != SqlPasswordAnswer(SecretText("a "), true));
    }

    // --- Descriptions and settings

    void describe_data()
    {
        QTest::addColumn<SqlTarget>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("entra") << SqlTarget(QStringLiteral(" srv "), QStringLiteral("d"), SqlSignIn::Entra, false)
                               << QStringLiteral(" srv ");
        QTest::newRow("entra trusted") << SqlTarget(QStringLiteral("srv"), QStringLiteral("d"), SqlSignIn::Entra, true)
                                       << QStringLiteral("srv, trusts its certificate");
        QTest::newRow("windows") << SqlTarget(QStringLiteral("srv"), QStringLiteral("d"), SqlSignIn::Windows, false)
                                 << QStringLiteral("srv, Windows sign-in");
        QTest::newRow("windows trusted") << SqlTarget(QStringLiteral("srv"), QStringLiteral("d"), SqlSignIn::Windows, true)
                                         << QStringLiteral("srv, Windows sign-in, trusts its certificate");
        QTest::newRow("sql login trusted") << Login(QStringLiteral("srv"), QStringLiteral("deploy"))
                                           << QStringLiteral("srv, SQL login deploy, trusts its certificate");
        QTest::newRow("sql login") << SqlTarget(QStringLiteral("srv"), QStringLiteral("d"), SqlSignIn::SqlLogin, false,
                                                QStringLiteral("sa"))
                                   << QStringLiteral("srv, SQL login sa");
    }

    void describe()
    {
        QFETCH(SqlTarget, target);
        QFETCH(QString, text);
        QCOMPARE(FanwickServices::Describe(target), text);
    }

    void tenantIdFollowsTheSettings()
    {
        QCOMPARE(services().TenantId(), std::nullopt);
        auto settings = m_settings->Current();
        settings.TenantId = QStringLiteral("contoso.onmicrosoft.com");
        m_settings->Save(settings);
        QCOMPARE(services().TenantId(), QStringLiteral("contoso.onmicrosoft.com"));
    }

    // --- SQL services and runners

    void noEntraTargetAsksNoCredential()
    {
        const auto targets = Targets({
            SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Windows, false),
            Login(QStringLiteral("s"), QStringLiteral("u")),
        });
        // Signed out, and it still works.
        m_account->m_mode = Tarnwell::Testing::FakeAccount::Mode::SignedOut;
        QVERIFY(awaitTask(services().GetSqlServiceAsync(targets, {})));
        QVERIFY(awaitTask(services().GetSqlServiceAsync(false, {})));
        QCOMPARE(m_account->m_calls.load(), 0);
        QCOMPARE(m_made->size(), std::size_t(2));
        QCOMPARE((*m_made)[0], nullptr);
        QCOMPARE((*m_made)[1], nullptr);
    }

    void anEntraTargetGetsTheAccountsCredential()
    {
        std::stop_source stop;
        const auto targets = Targets({
            Login(QStringLiteral("s"), QStringLiteral("u")),
            SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false),
        });
        const auto sql = awaitTask(services().GetSqlServiceAsync(targets, stop.get_token()));
        QVERIFY(std::dynamic_pointer_cast<Tarnwell::Sql::SqlService>(sql));
        QCOMPARE(m_account->m_calls.load(), 1);
        QVERIFY(m_account->m_tokenCanStop);
        QCOMPARE(m_made->size(), std::size_t(1));
        QCOMPARE((*m_made)[0], m_account->m_credential);
        QCOMPARE(std::static_pointer_cast<Tarnwell::Sql::SqlService>(sql)->GetCredential(), m_account->m_credential);
    }

    void theAccountsFailuresPassThrough()
    {
        m_account->m_mode = Tarnwell::Testing::FakeAccount::Mode::SignedOut;
        const auto entra = Targets({SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false)});
        try {
            awaitTask(services().CreateRunnerAsync(entra, {}));
            QFAIL("no failure");
        } catch (const Tarnwell::Core::Identity::SignInRequiredException &error) {
            QCOMPARE(error.message(), QStringLiteral("Sign in to Tarnwell first."));
        }

        m_account->m_mode = Tarnwell::Testing::FakeAccount::Mode::Give;
        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::OperationCanceledException,
                                 awaitTask(services().GetSqlServiceAsync(true, stop.get_token())));
        QVERIFY(m_made->empty());
    }

    void aRunnerIsMadeOffTheUiThread()
    {
        // A run makes its runner on a thread of its own; the account is asked there too.
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        std::atomic<bool> done = false;
        std::atomic<bool> made = false;
        const auto entra = Targets({SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false)});
        QMetaObject::invokeMethod(&context, [&] {
            auto body = [](FanwickServices &services, SharedList<SqlTarget> targets, std::atomic<bool> &made,
                           std::atomic<bool> &done) -> QCoro::Task<void> {
                try {
                    FanwickService runner = co_await services.CreateRunnerAsync(std::move(targets), {});
                    Q_UNUSED(runner);
                    made = true;
                } catch (...) {
                }
                done = true;
            };
            body(services(), entra, made, done);
        });
        QTRY_VERIFY(done.load());
        worker.quit();
        worker.wait();
        QVERIFY(made.load());
        QCOMPARE(m_account->m_thread.load(), &worker);
        QCOMPARE(m_made->size(), std::size_t(1));
        QCOMPARE((*m_made)[0], m_account->m_credential);
    }

    void aRunAsksAgainAfterARefusedPassword()
    {
        // The road of one run with a SQL login, against a server on loopback.
        TdsTestServer server;
        server.addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
        server.start();
        const QString name = QStringLiteral("127.0.0.1,%1").arg(server.port());
        const auto targets = Targets({
            Login(name, QStringLiteral("app"), QStringLiteral("db1")),
            Login(name, QStringLiteral(" APP "), QStringLiteral("db2")),
        });

        // First a wrong password, remembered: the server refuses it.
        m_windows->Answer(QStringLiteral("wrong"), true);
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(targets, std::nullopt)));
        QCOMPARE(m_windows->Prompts().size(), std::size_t(1));
        auto runOnce = [&]() -> RunResult {
            FanwickService runner = awaitTask(services().CreateRunnerAsync(targets, {}));
            return awaitTask(runner.RunAsync(targets, QStringLiteral("SELECT 1"), RunOptions()));
        };
        // The refused databases end without running; their note is the prompt's problem.
        const RunResult refused = runOnce();
        QCOMPARE(refused.Databases().size(), std::size_t(2));
        for (const auto &database : refused.Databases())
            QVERIFY(database.PasswordRequired());
        const QString problem = refused.Databases()[0].Error().value_or(QString());
        QCOMPARE(problem, QStringLiteral("SQL Server refused the password for app on %1. Enter it again.").arg(name));
        // The refused password is gone from the memory and the store alike.
        QVERIFY(!m_store->Has(SqlPasswords::Key(name, QStringLiteral("app"))));

        // Asked again with the failure's message, then the whole run again.
        m_windows->Answer(QStringLiteral("Right-Pa55"));
        QVERIFY(awaitTask(services().EnsurePasswordsAsync(targets, problem)));
        QCOMPARE(m_windows->Prompts().size(), std::size_t(2));
        QCOMPARE(m_windows->Prompts()[1].Problem, problem);
        const RunResult result = runOnce();
        QCOMPARE(result.Databases().size(), std::size_t(2));
        for (const auto &database : result.Databases())
            QCOMPARE(database.State(), RunState::Succeeded);
        QCOMPARE(server.logins().last().password, QStringLiteral("Right-Pa55"));
        QCOMPARE(m_account->m_calls.load(), 0);
    }
};

TARNWELL_TEST_MAIN(FanwickServicesTest)
#include "FanwickServicesTest.moc"
