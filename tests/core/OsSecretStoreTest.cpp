#include "core/Errors.h"
#include "core/OsSecretStore.h"
#include "core/ProtectedSecretItem.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/TarnwellPaths.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "support/ChildProcess.h"
#include "support/PrivateKeyring.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace Tarnwell::Core;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Testing::ChildProcess;
using Tarnwell::Testing::TempDataFolder;
using Tarnwell::Testing::lockDefaultKeyring;
using Tarnwell::Testing::runInPrivateKeyring;

namespace {

const QString UnavailableText = QStringLiteral(
    "Tarnwell keeps your sign-in in the system's secure store, and it cannot be reached. On Linux, install and unlock "
    "a keyring such as gnome-keyring (libsecret), or use your az login instead: turn on \"Use az login\" in Settings.");

SecretText secret(const QString &text)
{
    return SecretText::fromQString(text);
}

// What a Get gave, as text a comparison can print; "<nothing>" for nothing.
QString shown(const std::optional<SecretText> &value)
{
    return value ? value->revealQString() : QStringLiteral("<nothing>");
}

QString itemFolder(const QString &folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QStringList itemAttributes(const QString &folder)
{
    return {QStringLiteral("Product"), QStringLiteral("Tarnwell"), QStringLiteral("Kind"), QStringLiteral("Saved secrets"),
            QStringLiteral("Folder"), itemFolder(folder)};
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

ToolRun secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// The bytes of the keyring item for a folder, read from outside; nothing when no item.
std::optional<QByteArray> storedBytes(const QString &folder)
{
    ToolRun run = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes(folder));
    if (run.exitCode != 0)
        return std::nullopt;
    return run.output;
}

QString shown(const std::optional<QByteArray> &bytes)
{
    return bytes ? QString::fromUtf8(*bytes) : QStringLiteral("<no item>");
}

bool putItem(const QString &folder, const QByteArray &bytes)
{
    QStringList arguments{QStringLiteral("store"), QStringLiteral("--label=Tarnwell saved secrets"),
                          QStringLiteral("xdg:schema"), QStringLiteral("com.tarnwell.Secrets")};
    return secretTool(arguments + itemAttributes(folder), bytes).exitCode == 0;
}

QString currentFolder()
{
    return TarnwellPaths::AppDataFolder();
}

// The failure a Set threw, or nothing when it did not throw that kind.
std::optional<SecureStoreUnavailableException> setFailure(ISecretStore &store, const QString &key, const QString &value)
{
    try {
        store.Set(key, secret(value));
    } catch (const SecureStoreUnavailableException &error) {
        return error;
    }
    return std::nullopt;
}

bool innerIsIo(const Exception &error)
{
    try {
        std::rethrow_exception(error.inner());
    } catch (const IOException &) {
        return true;
    } catch (...) {
    }
    return false;
}

// An in-memory item, to drive the store's rules where the keyring cannot be made to
// misbehave on cue.
struct FakeItemState {
    std::mutex lock;
    QByteArray bytes;
    int writes = 0;
    std::exception_ptr readFailure;
    std::exception_ptr writeFailure;
};

class FakeItem final : public ProtectedSecretItem
{
public:
    FakeItem(QString folder, std::shared_ptr<FakeItemState> state) : m_folder(std::move(folder)), m_state(std::move(state))
    {
    }
    QString Identity() const override { return QStringLiteral("fake:") + m_folder; }
    SecretText Read() override
    {
        std::lock_guard lock(m_state->lock);
        if (m_state->readFailure)
            std::rethrow_exception(m_state->readFailure);
        return SecretText(std::string_view(m_state->bytes.constData(), std::size_t(m_state->bytes.size())));
    }
    void Write(const SecretText &bytes) override
    {
        std::lock_guard lock(m_state->lock);
        if (m_state->writeFailure)
            std::rethrow_exception(m_state->writeFailure);
        ++m_state->writes;
        m_state->bytes = QByteArray(bytes.reveal().data(), qsizetype(bytes.size()));
    }
    void Clear() override
    {
        std::lock_guard lock(m_state->lock);
        if (m_state->writeFailure)
            std::rethrow_exception(m_state->writeFailure);
        ++m_state->writes;
        m_state->bytes.clear();
    }

private:
    QString m_folder;
    std::shared_ptr<FakeItemState> m_state;
};

OsSecretStore::ItemOpener fakeOpener(std::shared_ptr<FakeItemState> state)
{
    return [state](const QString &folder) { return std::make_unique<FakeItem>(folder, state); };
}

template <class Exception>
std::exception_ptr failure(const char *message)
{
    return std::make_exception_ptr(Exception(QString::fromLatin1(message)));
}

// cause: words of the keyring failure's message that name why the store is unusable.
int checkStoreUnavailable(ISecretStore &store, const QString &cause)
{
    CHILD_CHECK(!store.Get(QStringLiteral("a")));
    CHILD_CHECK(!store.Remove(QStringLiteral("a")));
    auto error = setFailure(store, QStringLiteral("b"), QStringLiteral("2"));
    CHILD_CHECK(error);
    CHILD_CHECK(error->message() == UnavailableText);
    CHILD_CHECK(innerIsIo(*error));
    CHILD_CHECK(messageOf(error->inner()).contains(cause));
    // The same again: nothing was remembered from the first failure.
    CHILD_CHECK(setFailure(store, QStringLiteral("b"), QStringLiteral("2")));
    return 0;
}

}

TARNWELL_CHILD_BODY(unreachableKeyring)
{
    QCoreApplication app(argc, argv);
    TempDataFolder data;
    OsSecretStore store;
    return checkStoreUnavailable(store, QStringLiteral("could not reach"));
}

TARNWELL_CHILD_BODY(lockedKeyring)
{
    QCoreApplication app(argc, argv);
    TempDataFolder data;
    OsSecretStore store;
    store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
    CHILD_CHECK(shown(store.Get(QStringLiteral("a"))) == QStringLiteral("1"));
    CHILD_CHECK(lockDefaultKeyring());
    return checkStoreUnavailable(store, QStringLiteral("is locked"));
}

class OsSecretStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void unavailableMessageIsTheFullSentence()
    {
        SecureStoreUnavailableException error(failure<IOException>("cause"));
        QCOMPARE(error.message(), UnavailableText);
        QCOMPARE(messageOf(error.inner()), QStringLiteral("cause"));
        QCOMPARE(error.typeName(), QStringLiteral("Tarnwell::Core::SecureStoreUnavailableException"));
    }

    // Keyring

    void freshUserHasNothing()
    {
        TempDataFolder data;
        OsSecretStore store;
        QCOMPARE(shown(store.Get(QStringLiteral("a"))), QStringLiteral("<nothing>"));
        QVERIFY(!store.Remove(QStringLiteral("a")));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("<no item>"));
    }

    void storesTheCompactDictionaryAsOneItem()
    {
        TempDataFolder data;
        OsSecretStore store;
        store.Set(QStringLiteral("sql-login|srv|sa"), secret(QStringLiteral("p\"w\\d")));
        store.Set(QStringLiteral("assistant-key:openai"), secret(QStringLiteral("sk-1")));
        QCOMPARE(shown(storedBytes(currentFolder())),
                 QStringLiteral("{\"sql-login|srv|sa\":\"p\\\"w\\\\d\",\"assistant-key:openai\":\"sk-1\"}"));

        const ToolRun search =
            secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + itemAttributes(currentFolder()));
        QCOMPARE(search.exitCode, 0);
        const QString listing = QString::fromUtf8(search.output);
        QCOMPARE(listing.count(QStringLiteral("label = ")), 1);
        QVERIFY2(listing.contains(QStringLiteral("label = Tarnwell saved secrets\n")), qPrintable(listing));
        QVERIFY2(listing.contains(QStringLiteral("schema = com.tarnwell.Secrets\n")), qPrintable(listing));
        // The fixed attributes alone find it too.
        const ToolRun byProduct = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("Product"),
                                              QStringLiteral("Tarnwell"), QStringLiteral("Kind"), QStringLiteral("Saved secrets")});
        QVERIFY(QString::fromUtf8(byProduct.output).contains(QStringLiteral("sk-1")));
    }

    void changesKeepTheOrderOfTheOtherMembers()
    {
        TempDataFolder data;
        OsSecretStore store;
        for (const char *key : {"a", "b", "c"})
            store.Set(QString::fromLatin1(key), secret(QStringLiteral("1")));
        store.Set(QStringLiteral("a"), secret(QStringLiteral("2")));
        QVERIFY(store.Remove(QStringLiteral("b")));
        store.Set(QStringLiteral("d"), secret(QStringLiteral("3")));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("{\"a\":\"2\",\"c\":\"1\",\"d\":\"3\"}"));
    }

    void removingTheLastEntryDeletesTheItem()
    {
        TempDataFolder data;
        OsSecretStore store;
        store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        QVERIFY(store.Remove(QStringLiteral("a")));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("<no item>"));
        QCOMPARE(shown(store.Get(QStringLiteral("a"))), QStringLiteral("<nothing>"));
        QVERIFY(!store.Remove(QStringLiteral("a")));
        store.Set(QStringLiteral("b"), secret(QStringLiteral("2")));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("{\"b\":\"2\"}"));
    }

    void keysDifferingInCaseAreSeparate()
    {
        TempDataFolder data;
        OsSecretStore store;
        store.Set(QStringLiteral("Key"), secret(QStringLiteral("upper")));
        store.Set(QStringLiteral("key"), secret(QStringLiteral("lower")));
        QCOMPARE(shown(store.Get(QStringLiteral("Key"))), QStringLiteral("upper"));
        QCOMPARE(shown(store.Get(QStringLiteral("key"))), QStringLiteral("lower"));
        QCOMPARE(shown(store.Get(QStringLiteral("KEY"))), QStringLiteral("<nothing>"));
        QVERIFY(store.Remove(QStringLiteral("key")));
        QCOMPARE(shown(store.Get(QStringLiteral("Key"))), QStringLiteral("upper"));
    }

    void anyTextRoundTrips_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("quotes and backslashes") << QStringLiteral("k\"\\") << QStringLiteral("\"\\/\"");
        QTest::newRow("control characters") << QStringLiteral("line\nbreak") << QStringLiteral("tab\there\r\n\x01");
        QTest::newRow("other scripts") << QStringLiteral("sql-login|sérvér|ユーザー") << QStringLiteral("пароль 😀");
        QTest::newRow("blanks kept") << QStringLiteral(" key ") << QStringLiteral("  ");
    }

    void anyTextRoundTrips()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TempDataFolder data;
        OsSecretStore writer;
        writer.Set(key, secret(value));
        OsSecretStore reader;
        QCOMPARE(shown(reader.Get(key)), value);
        const QByteArray stored = storedBytes(currentFolder()).value_or(QByteArray());
        QVERIFY2(!stored.contains('\n') && !stored.contains('\t'), stored.constData());
    }

    void readsEveryJsonStringForm()
    {
        TempDataFolder data;
        QVERIFY(putItem(currentFolder(), " { \"a\" : \"\\u0041\\u00e9\\ud83d\\ude00\\n\" , \"b\":\"x\" } "));
        OsSecretStore store;
        QCOMPARE(shown(store.Get(QStringLiteral("a"))), QStringLiteral("Aé😀\n"));
        store.Set(QStringLiteral("c"), secret(QStringLiteral("y")));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("{\"a\":\"Aé😀\\n\",\"b\":\"x\",\"c\":\"y\"}"));
    }

    // An empty item reads as no secrets and takes new ones; a damaged one is never
    // overwritten, so what it held can still be rescued.
    void emptyOrDamagedItem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        const QList<std::pair<const char *, QByteArray>> empty = {
            {"zero bytes", ""},
            {"null", "null"},
            {"null with blanks", " null\n"},
        };
        const QList<std::pair<const char *, QByteArray>> damaged = {
            {"not JSON", "secret=1"},
            {"cut short", "{\"a\":\"1\""},
            {"text after the object", "{\"a\":\"1\"} {}"},
            {"array", "[\"a\"]"},
            {"string", "\"a\""},
            {"number value", "{\"a\":1}"},
            {"null value", "{\"a\":null}"},
            {"nested object", "{\"a\":{\"b\":\"c\"}}"},
            {"comment", "{\"a\":\"1\" /* x */}"},
        };
        for (const auto &[name, content] : empty)
            QTest::addRow("empty: %s", name) << content << false;
        for (const auto &[name, content] : damaged)
            QTest::addRow("damaged: %s", name) << content << true;
    }

    void emptyOrDamagedItem()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        TempDataFolder data;
        QVERIFY(putItem(currentFolder(), content));
        OsSecretStore store;
        QCOMPARE(shown(store.Get(QStringLiteral("a"))), QStringLiteral("<nothing>"));
        QVERIFY(!store.Remove(QStringLiteral("a")));
        QCOMPARE(shown(storedBytes(currentFolder())), QString::fromUtf8(content));
        if (!damaged) {
            store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
            QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("{\"a\":\"1\"}"));
            return;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto error = setFailure(store, QStringLiteral("a"), QStringLiteral("2"));
            QVERIFY(error);
            QCOMPARE(error->message(), UnavailableText);
            QVERIFY(innerIsIo(*error));
        }
        QCOMPARE(shown(storedBytes(currentFolder())), QString::fromUtf8(content));
    }

    void instancesWithoutAFolderShareTheItem()
    {
        TempDataFolder data;
        OsSecretStore passwords;
        OsSecretStore keys;
        passwords.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        QCOMPARE(shown(keys.Get(QStringLiteral("a"))), QStringLiteral("1"));
        keys.Set(QStringLiteral("b"), secret(QStringLiteral("2")));
        QVERIFY(passwords.Remove(QStringLiteral("b")));
        QCOMPARE(shown(keys.Get(QStringLiteral("b"))), QStringLiteral("<nothing>"));
        // Another spelling of the same folder is the same item.
        OsSecretStore named(currentFolder() + QStringLiteral("/logs/../"));
        QCOMPARE(shown(named.Get(QStringLiteral("a"))), QStringLiteral("1"));
    }

    void otherFoldersHaveTheirOwnItems()
    {
        TempDataFolder data;
        QTemporaryDir first;
        QTemporaryDir second;
        OsSecretStore one(first.path());
        OsSecretStore two(second.path());
        one.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        two.Set(QStringLiteral("a"), secret(QStringLiteral("2")));
        QVERIFY(two.Remove(QStringLiteral("a")));
        QCOMPARE(shown(one.Get(QStringLiteral("a"))), QStringLiteral("1"));
        QCOMPARE(shown(storedBytes(second.path())), QStringLiteral("<no item>"));
        QCOMPARE(shown(storedBytes(currentFolder())), QStringLiteral("<no item>"));
        QVERIFY(one.Remove(QStringLiteral("a")));
    }

    void concurrentChangesThroughTwoInstancesAreAllKept()
    {
        TempDataFolder data;
        OsSecretStore passwords;
        OsSecretStore keys;
        constexpr int Threads = 8;
        constexpr int KeysPerThread = 24;
        std::atomic<int> problems{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < KeysPerThread; ++i) {
                    ISecretStore &store = (i + t) % 2 ? static_cast<ISecretStore &>(passwords) : keys;
                    const QString key = QStringLiteral("t%1-k%2").arg(t).arg(i);
                    try {
                        store.Set(key, secret(key + QStringLiteral("-value")));
                    } catch (...) {
                        ++problems;
                    }
                    // Every odd key is dropped again, through the other instance.
                    ISecretStore &other = &store == &passwords ? static_cast<ISecretStore &>(keys) : passwords;
                    if (i % 2 && !other.Remove(key))
                        ++problems;
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        QCOMPARE(problems.load(), 0);

        OsSecretStore reader;
        for (int t = 0; t < Threads; ++t) {
            for (int i = 0; i < KeysPerThread; ++i) {
                const QString key = QStringLiteral("t%1-k%2").arg(t).arg(i);
                QCOMPARE(shown(reader.Get(key)), i % 2 ? QStringLiteral("<nothing>") : key + QStringLiteral("-value"));
            }
        }
        const QByteArray stored = storedBytes(currentFolder()).value_or(QByteArray());
        QCOMPARE(stored.count("-value"), Threads * KeysPerThread / 2);
    }

    void unreachableKeyringFailsEachOperationItsWay()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tarnwell-bus"));
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("unreachableKeyring"), environment);
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }

    void lockedKeyringFailsEachOperationItsWay()
    {
        const ChildProcess::Result result = runInPrivateKeyring(QStringLiteral("lockedKeyring"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }

    // Rules over an in-memory item

    void settingTheStoredValueRewritesTheItem()
    {
        auto state = std::make_shared<FakeItemState>();
        OsSecretStore store(QStringLiteral("/data"), fakeOpener(state));
        store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        QCOMPARE(state->writes, 2);
        QCOMPARE(state->bytes, QByteArray("{\"a\":\"1\"}"));
    }

    void folderIsResolvedAtTheFirstOperation()
    {
        QStringList opened;
        auto state = std::make_shared<FakeItemState>();
        auto opener = [&opened, state](const QString &folder) {
            opened << folder;
            return std::make_unique<FakeItem>(folder, state);
        };
        std::optional<TempDataFolder> early(std::in_place);
        const QString earlyFolder = currentFolder();
        OsSecretStore store(std::nullopt, opener);
        QVERIFY(opened.isEmpty());
        early.reset();
        TempDataFolder late;
        QVERIFY(!store.Get(QStringLiteral("a")));
        store.Set(QStringLiteral("a"), secret(QStringLiteral("1")));
        QCOMPARE(opened, QStringList{currentFolder()});
        QVERIFY(currentFolder() != earlyFolder);
    }

    void openingFailureIsMetByEveryLaterCall()
    {
        std::atomic<int> attempts{0};
        OsSecretStore store(QStringLiteral("/data"), [&attempts](const QString &) -> std::unique_ptr<ProtectedSecretItem> {
            ++attempts;
            throw IOException(QStringLiteral("no store here"));
        });
        std::vector<std::thread> callers;
        std::atomic<int> found{0};
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&] { found += store.Get(QStringLiteral("a")) ? 1 : 0; });
        for (std::thread &caller : callers)
            caller.join();
        QCOMPARE(found.load(), 0);
        QVERIFY(!store.Remove(QStringLiteral("a")));
        auto error = setFailure(store, QStringLiteral("a"), QStringLiteral("1"));
        QVERIFY(error);
        QCOMPARE(error->message(), UnavailableText);
        QCOMPARE(messageOf(error->inner()), QStringLiteral("no store here"));
        QCOMPARE(attempts.load(), 1);
    }

    void failedWriteLosesNothing()
    {
        auto state = std::make_shared<FakeItemState>();
        state->bytes = "{\"a\":\"1\"}";
        state->writeFailure = failure<IOException>("disk full");
        OsSecretStore store(QStringLiteral("/data"), fakeOpener(state));
        QVERIFY(setFailure(store, QStringLiteral("b"), QStringLiteral("2")));
        QVERIFY(!store.Remove(QStringLiteral("a")));
        QCOMPARE(state->bytes, QByteArray("{\"a\":\"1\"}"));
        QCOMPARE(shown(store.Get(QStringLiteral("a"))), QStringLiteral("1"));
    }

    void failuresAreLoggedWithoutSecrets()
    {
        QTemporaryDir logs;
        QVERIFY(DiagnosticLog::TurnOn(logs.path()));
        auto damaged = std::make_shared<FakeItemState>();
        damaged->bytes = "{\"a\":\"hunter2-stored\",\"b\":7}";
        OsSecretStore broken(QStringLiteral("/broken"), fakeOpener(damaged));
        QVERIFY(!broken.Get(QStringLiteral("a")));
        QVERIFY(!broken.Remove(QStringLiteral("a")));
        QVERIFY(setFailure(broken, QStringLiteral("a"), QStringLiteral("hunter2-new")));
        OsSecretStore working(QStringLiteral("/working"), fakeOpener(std::make_shared<FakeItemState>()));
        working.Set(QStringLiteral("k"), secret(QStringLiteral("hunter2-kept")));
        QVERIFY(working.Get(QStringLiteral("k")));
        const QString path = DiagnosticLog::CurrentPath().value_or(QString());
        DiagnosticLog::TurnOff();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        const QString cause = QStringLiteral(" failed: Tarnwell::Core::IOException: The saved secrets are not a JSON object of strings.");
        QVERIFY2(log.contains(QStringLiteral("[Secrets] Reading a saved secret") + cause), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("[Secrets] Removing a saved secret") + cause), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("hunter2")), qPrintable(log));
    }

    void runningOutOfMemoryPassesThrough_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("get") << 0;
        QTest::newRow("set") << 1;
        QTest::newRow("remove") << 2;
    }

    void runningOutOfMemoryPassesThrough()
    {
        QFETCH(int, operation);
        auto state = std::make_shared<FakeItemState>();
        state->readFailure = std::make_exception_ptr(std::bad_alloc());
        OsSecretStore store(QStringLiteral("/data"), fakeOpener(state));
        const QString key = QStringLiteral("a");
        switch (operation) {
        case 0:
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, store.Get(key));
            break;
        case 1:
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, store.Set(key, secret(key)));
            break;
        default:
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, store.Remove(key));
        }
    }
};

TARNWELL_TEST_MAIN(OsSecretStoreTest)
#include "OsSecretStoreTest.moc"
