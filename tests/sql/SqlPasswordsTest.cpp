#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "core/OsSecretStore.h"
#include "core/SecureStoreUnavailableException.h"
#include "sql/SqlPasswords.h"
#include "support/ChildProcess.h"
#include "support/PrivateKeyring.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tarnwell;
using namespace Core;
using namespace Sql;
using namespace Testing;

namespace {

const QString CannotRemember = QStringLiteral(
    "Tarnwell keeps the password until it closes, but cannot remember it: the system's secure store cannot be "
    "reached. On Linux, install and unlock a keyring such as gnome-keyring.");

SecretText secret(const char *text)
{
    return SecretText(text);
}

QString shown(const std::optional<SecretText> &value)
{
    return value ? value->revealQString() : QStringLiteral("<nothing>");
}

template <typename E>
std::optional<E> thrown(const std::function<void()> &action)
{
    try {
        action();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

bool innerIsStoreUnavailable(const Core::Exception &error)
{
    try {
        std::rethrow_exception(error.inner());
    } catch (const Core::SecureStoreUnavailableException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// With the OS store out of reach: remembering fails with the sentence, yet the password is
// kept in memory, and the other operations go on quietly.
int checkUnreachableStoreKeepsPasswordsInMemory()
{
    SqlPasswords passwords(std::make_shared<Core::OsSecretStore>());
    std::optional<Core::InvalidOperationException> error;
    try {
        passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("Pa55word!"), true);
    } catch (const Core::InvalidOperationException &failure) {
        error = failure;
    }
    CHILD_CHECK(error);
    CHILD_CHECK(error->message() == CannotRemember);
    CHILD_CHECK(innerIsStoreUnavailable(*error));
    CHILD_CHECK(shown(passwords.Get(QStringLiteral("SQL01"), QStringLiteral("APP"))) == QStringLiteral("Pa55word!"));
    passwords.Set(QStringLiteral("sql02"), QStringLiteral("app"), secret("other"), false);
    CHILD_CHECK(shown(passwords.Get(QStringLiteral("sql02"), QStringLiteral("app"))) == QStringLiteral("other"));
    passwords.Forget(QStringLiteral("sql01"), QStringLiteral("app"));
    CHILD_CHECK(!passwords.Get(QStringLiteral("sql01"), QStringLiteral("app")));
    return 0;
}

}

TARNWELL_CHILD_BODY(sharedPasswordsUseTheKeyring)
{
    QCoreApplication app(argc, argv);
    TempDataFolder data;
    SqlPasswords &shared = SqlPasswords::Shared();
    CHILD_CHECK(&shared == &SqlPasswords::Shared());
    shared.Set(QStringLiteral(" Sql01 "), QStringLiteral("App"), secret("Pa55word!"), true);
    // Another instance over its own store finds it in the keyring.
    SqlPasswords other(std::make_shared<Core::OsSecretStore>());
    CHILD_CHECK(shown(other.Get(QStringLiteral("sql01"), QStringLiteral("app"))) == QStringLiteral("Pa55word!"));
    shared.Forget(QStringLiteral("sql01"), QStringLiteral("app"));
    SqlPasswords third(std::make_shared<Core::OsSecretStore>());
    CHILD_CHECK(!third.Get(QStringLiteral("sql01"), QStringLiteral("app")));
    CHILD_CHECK(!shared.Get(QStringLiteral("sql01"), QStringLiteral("app")));
    return 0;
}

TARNWELL_CHILD_BODY(unreachableKeyringKeepsPasswordsInMemory)
{
    QCoreApplication app(argc, argv);
    TempDataFolder data;
    return checkUnreachableStoreKeepsPasswordsInMemory();
}

TARNWELL_CHILD_BODY(lockedKeyringKeepsPasswordsInMemory)
{
    QCoreApplication app(argc, argv);
    TempDataFolder data;
    CHILD_CHECK(lockDefaultKeyring());
    return checkUnreachableStoreKeepsPasswordsInMemory();
}

class SqlPasswordsTest : public QObject
{
    Q_OBJECT

private slots:
    void keyIsTrimmedLowerServerAndUser_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "sql01" << "app" << "sql-login|sql01|app";
        QTest::newRow("blanks and capitals") << "  SQL01\\Prod \t" << " App " << "sql-login|sql01\\prod|app";
        QTest::newRow("port kept") << "Sql01,1433" << "SA" << "sql-login|sql01,1433|sa";
        QTest::newRow("beyond ASCII") << "ÄRGER" << "ÖL" << "sql-login|ärger|öl";
    }

    void keyIsTrimmedLowerServerAndUser()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, key);
        QCOMPARE(SqlPasswords::Key(server, user), key);
    }

    void keyNeedsServerAndUser_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("empty server") << "" << "app" << "Server";
        QTest::newRow("blank server") << "  " << "app" << "Server";
        QTest::newRow("null server") << QString() << "app" << "Server";
        QTest::newRow("empty user") << "sql01" << "" << "UserName";
        QTest::newRow("blank user") << "sql01" << " \t" << "UserName";
    }

    void keyNeedsServerAndUser()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, parameter);
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        const std::vector<std::function<void()>> operations{
            [&] { SqlPasswords::Key(server, user); },
            [&] { passwords.Set(server, user, secret("pw"), true); },
            [&] { passwords.Get(server, user); },
            [&] { passwords.Forget(server, user); },
        };
        for (const auto &operation : operations) {
            const auto error = thrown<Core::ArgumentException>(operation);
            QVERIFY(error);
            QCOMPARE(error->paramName(), parameter);
        }
        QVERIFY(store->Gets().isEmpty() && store->Sets().isEmpty() && store->Removes().isEmpty());
    }

    void setWithoutRememberingIsFoundByAnySpellingAndNeverStored()
    {
        auto store = std::make_shared<MemorySecretStore>();
        store->Put(QStringLiteral("sql-login|sql01|app"), QStringLiteral("old"));
        SqlPasswords passwords(store);
        passwords.Set(QStringLiteral("  SQL01 "), QStringLiteral("APP"), secret("Pa55word!"), false);
        QCOMPARE(shown(passwords.Get(QStringLiteral("sql01"), QStringLiteral("app"))), QStringLiteral("Pa55word!"));
        QCOMPARE(shown(passwords.Get(QStringLiteral("Sql01"), QStringLiteral(" App"))), QStringLiteral("Pa55word!"));
        QVERIFY(store->Sets().isEmpty());
        QCOMPARE(store->Removes(), QStringList{QStringLiteral("sql-login|sql01|app")});
        QVERIFY(store->Count() == 0);
        QVERIFY(store->Gets().isEmpty());
    }

    void setWithRememberingPutsItIntoTheStore()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("Pa55word!"), true);
        QCOMPARE(store->Sets(), QStringList{QStringLiteral("sql-login|sql01|app")});
        QCOMPARE(store->Value(QStringLiteral("sql-login|sql01|app")).value_or(QStringLiteral("<nothing>")), QStringLiteral("Pa55word!"));
        // A later answer replaces it, in memory and in the store.
        passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("N3w"), true);
        QCOMPARE(shown(passwords.Get(QStringLiteral("sql01"), QStringLiteral("app"))), QStringLiteral("N3w"));
        QCOMPARE(store->Value(QStringLiteral("sql-login|sql01|app")).value_or(QStringLiteral("<nothing>")), QStringLiteral("N3w"));
    }

    void passwordMustNotBeEmptyButMayBeBlank()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        const auto error = thrown<Core::ArgumentException>(
            [&] { passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), SecretText(), true); });
        QVERIFY(error);
        QCOMPARE(error->paramName(), QStringLiteral("Password"));
        QVERIFY(!passwords.Get(QStringLiteral("sql01"), QStringLiteral("app")));
        QVERIFY(store->Sets().isEmpty());

        passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("   "), false);
        QCOMPARE(shown(passwords.Get(QStringLiteral("sql01"), QStringLiteral("app"))), QStringLiteral("   "));
    }

    void unreachableStoreKeepsThePasswordInMemory()
    {
        auto store = std::make_shared<MemorySecretStore>();
        store->SetUnreachable(true);
        SqlPasswords passwords(store);
        const auto error = thrown<Core::InvalidOperationException>(
            [&] { passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("Pa55word!"), true); });
        QVERIFY(error);
        QCOMPARE(error->message(), CannotRemember);
        QVERIFY(innerIsStoreUnavailable(*error));
        QVERIFY(!error->message().contains(QStringLiteral("Pa55word!")));
        QCOMPARE(shown(passwords.Get(QStringLiteral("sql01"), QStringLiteral("app"))), QStringLiteral("Pa55word!"));
        QVERIFY(store->Gets().isEmpty());
    }

    void storedPasswordIsReadOnce()
    {
        auto store = std::make_shared<MemorySecretStore>();
        store->Put(QStringLiteral("sql-login|sql01|app"), QStringLiteral("Stored1"));
        SqlPasswords passwords(store);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(shown(passwords.Get(QStringLiteral("SQL01 "), QStringLiteral("app"))), QStringLiteral("Stored1"));
        QCOMPARE(store->Gets(), QStringList{QStringLiteral("sql-login|sql01|app")});
    }

    void unknownPasswordIsNothingAndAskedAgain()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        QVERIFY(!passwords.Get(QStringLiteral("sql01"), QStringLiteral("app")));
        // The store may have it by the next call (another instance or process put it there).
        store->Put(QStringLiteral("sql-login|sql01|app"), QStringLiteral("Later"));
        QCOMPARE(shown(passwords.Get(QStringLiteral("sql01"), QStringLiteral("app"))), QStringLiteral("Later"));
        QCOMPARE(store->Gets().size(), 2);
    }

    void unreachableStoreGivesNothing()
    {
        auto store = std::make_shared<MemorySecretStore>();
        store->SetUnreachable(true);
        SqlPasswords passwords(store);
        QVERIFY(!passwords.Get(QStringLiteral("sql01"), QStringLiteral("app")));
    }

    void forgetDropsMemoryAndStore()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), secret("Pa55word!"), true);
        passwords.Forget(QStringLiteral(" SQL01"), QStringLiteral("APP "));
        QVERIFY(store->Count() == 0);
        QVERIFY(!passwords.Get(QStringLiteral("sql01"), QStringLiteral("app")));
    }

    void forgetOfAnUnknownPairStillAsksTheStore()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        passwords.Forget(QStringLiteral("sql09"), QStringLiteral("nobody"));
        QCOMPARE(store->Removes(), QStringList{QStringLiteral("sql-login|sql09|nobody")});
    }

    void concurrentUseKeepsEachPairApart()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SqlPasswords passwords(store);
        constexpr int Threads = 8;
        constexpr int Rounds = 200;
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                const QString user = QStringLiteral("user%1").arg(t);
                for (int round = 0; round < Rounds; ++round) {
                    const QByteArray value = QByteArray::number(t * Rounds + round);
                    passwords.Set(QStringLiteral("sql01"), user, SecretText(value.toStdString()), round % 2 == 0);
                    if (shown(passwords.Get(QStringLiteral("SQL01"), user)) != QString::fromLatin1(value))
                        ++wrong;
                    if (round % 10 == 0)
                        passwords.Forget(QStringLiteral("sql01"), user);
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void sharedInstanceRemembersThroughTheKeyring()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("sharedPasswordsUseTheKeyring"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }

    void unreachableKeyringKeepsPasswordsInMemory()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tarnwell-bus"));
        const ChildProcess::Result result =
            ChildProcess::run(QStringLiteral("unreachableKeyringKeepsPasswordsInMemory"), environment);
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }

    void lockedKeyringKeepsPasswordsInMemory()
    {
        const ChildProcess::Result result = runInPrivateKeyring(QStringLiteral("lockedKeyringKeepsPasswordsInMemory"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }
};

TARNWELL_TEST_MAIN(SqlPasswordsTest)
#include "SqlPasswordsTest.moc"
