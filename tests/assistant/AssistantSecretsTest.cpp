#include "assistant/AssistantException.h"
#include "assistant/AssistantSecrets.h"
#include "core/SecureStoreUnavailableException.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/TestMain.h"

#include <QHash>

using namespace Tarnwell::Assistant;
using Tarnwell::Core::SecretText;
using Tarnwell::Testing::MemorySecretStore;

class AssistantSecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void keysAreNamedAfterTheProviderInLowerCase()
    {
        QCOMPARE(AssistantSecrets::Key(AssistantProvider::OpenAI), QStringLiteral("assistant-key:openai"));
        QCOMPARE(AssistantSecrets::Key(AssistantProvider::Anthropic), QStringLiteral("assistant-key:anthropic"));
    }

    void setKeepsTheTrimmedKeyUnderItsProvider()
    {
        MemorySecretStore store;
        const AssistantSecrets secrets(store);
        QVERIFY(!secrets.Has(AssistantProvider::OpenAI));
        secrets.Set(AssistantProvider::OpenAI, QStringLiteral("  sk-test-1 \t"));
        QCOMPARE(store.Text(QStringLiteral("assistant-key:openai")), std::string("sk-test-1"));
        QVERIFY(secrets.Has(AssistantProvider::OpenAI));
        QVERIFY(!secrets.Has(AssistantProvider::Anthropic));

        // A key for the other provider sits beside it; a new one replaces the old.
        secrets.Set(AssistantProvider::Anthropic, QStringLiteral("ant-1"));
        secrets.Set(AssistantProvider::OpenAI, QStringLiteral("sk-test-2"));
        QCOMPARE(store.Count(), 2);
        QCOMPARE(store.Text(QStringLiteral("assistant-key:openai")), std::string("sk-test-2"));
        QCOMPARE(&secrets.Store(), &store);
    }

    void blankKeyIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("null") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("blanks") << QStringLiteral(" \t\r\n ");
    }

    void blankKeyIsRefused()
    {
        QFETCH(QString, key);
        MemorySecretStore store;
        try {
            AssistantSecrets(store).Set(AssistantProvider::OpenAI, key);
            QFAIL("a blank key was kept");
        } catch (const AssistantException &e) {
            QCOMPARE(e.message(), QStringLiteral("The key is empty."));
        }
        QVERIFY(store.Count() == 0);
    }

    void unreachableStoreSaysSo()
    {
        MemorySecretStore store;
        store.SetUnreachable(true);
        try {
            AssistantSecrets(store).Set(AssistantProvider::Anthropic, QStringLiteral("ant-1"));
            QFAIL("no error");
        } catch (const AssistantException &e) {
            QCOMPARE(e.message(), QStringLiteral("The key could not be kept: the system's secure store cannot be reached. "
                                                 "On Linux, install and unlock a keyring such as gnome-keyring."));
            bool causeKept = false;
            try {
                std::rethrow_exception(e.inner());
            } catch (const Tarnwell::Core::SecureStoreUnavailableException &) {
                causeKept = true;
            } catch (...) {
            }
            QVERIFY(causeKept);
        }
        QVERIFY(!AssistantSecrets(store).Has(AssistantProvider::Anthropic));
    }

    void hasNeedsAtLeastOneCharacter()
    {
        MemorySecretStore store;
        store.Put(AssistantSecrets::Key(AssistantProvider::OpenAI), std::string());
        QVERIFY(!AssistantSecrets(store).Has(AssistantProvider::OpenAI));
        store.Put(AssistantSecrets::Key(AssistantProvider::OpenAI), std::string("k"));
        QVERIFY(AssistantSecrets(store).Has(AssistantProvider::OpenAI));
    }
};

TARNWELL_TEST_MAIN(AssistantSecretsTest)
#include "AssistantSecretsTest.moc"
