#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/KnownSecrets.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using Tarnwell::Core::SecretText;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Core::Diagnostics::KnownSecrets;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

class KnownSecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void masksEveryFormOfTheValue_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("anywhere in a sentence") << QStringLiteral("Hunter2!") << QStringLiteral("refused Hunter2! twice: Hunter2!.")
                                                << QStringLiteral("refused *** twice: ***.");
        QTest::newRow("glued to words") << QStringLiteral("q9z") << QStringLiteral("aq9zb") << QStringLiteral("a***b");
        QTest::newRow("escaped in json") << QStringLiteral("a\"b\\c") << QStringLiteral("{\"x\":\"a\\\"b\\\\c\"}")
                                         << QStringLiteral("{\"x\":\"***\"}");
        QTest::newRow("percent encoded in either case") << QStringLiteral("p w/&")
                                                        << QStringLiteral("code=p%20w%2F%26&x=p%20w%2f%26")
                                                        << QStringLiteral("code=***&x=***");
        QTest::newRow("letter case counts") << QStringLiteral("Secret1") << QStringLiteral("secret1") << QStringLiteral("secret1");
        QTest::newRow("empty secret") << QString() << QStringLiteral("text") << QStringLiteral("text");
    }

    void masksEveryFormOfTheValue()
    {
        QFETCH(QString, secret);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KnownSecrets::Mask(text, SecretText::fromQString(secret)), expected);
    }

    void aKeptSecretIsMaskedWhileItIsHeld()
    {
        const QString text = QStringLiteral("the server said zz-top-9 and long-zz-top-9");
        QCOMPARE(KnownSecrets::MaskKept(text), text);
        {
            const KnownSecrets::Hold shorter = KnownSecrets::Keep(SecretText("zz-top-9"));
            KnownSecrets::Hold longer = KnownSecrets::Keep(SecretText("long-zz-top-9"));
            // The longer value goes whole, not as "long-" and a mask.
            QCOMPARE(KnownSecrets::MaskKept(text), QStringLiteral("the server said *** and ***"));
            KnownSecrets::Hold moved = std::move(longer);
            QCOMPARE(KnownSecrets::MaskKept(text), QStringLiteral("the server said *** and ***"));
        }
        QCOMPARE(KnownSecrets::MaskKept(text), text);
        // An empty secret is not kept.
        const KnownSecrets::Hold empty = KnownSecrets::Keep(SecretText());
        QCOMPARE(KnownSecrets::MaskKept(QStringLiteral("x")), QStringLiteral("x"));
    }

    void theLogAndCrashFilesMaskKeptSecrets()
    {
        QTemporaryDir folder;
        const std::optional<QString> log = DiagnosticLog::TurnOn(folder.path());
        QVERIFY(log);
        const KnownSecrets::Hold hold = KnownSecrets::Keep(SecretText("Zq7#unpatterned"));
        DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("The server said Zq7#unpatterned is wrong."));
        const std::optional<QString> crash =
            DiagnosticLog::SaveCrash(QStringLiteral("Crashed near Zq7#unpatterned."), folder.path());
        DiagnosticLog::TurnOff();

        QVERIFY(crash);
        QCOMPARE(readAll(*crash), QStringLiteral("Crashed near ***."));
        const QString logged = readAll(*log);
        QVERIFY2(logged.contains(QStringLiteral("[Sql] The server said *** is wrong.")), qPrintable(logged));
        QVERIFY2(!logged.contains(QStringLiteral("Zq7#unpatterned")), qPrintable(logged));
    }

    void keptFromManyThreadsAtOnce()
    {
        std::vector<std::thread> threads;
        std::atomic<int> wrong = 0;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                const QString value = QStringLiteral("secret-of-thread-%1").arg(t);
                for (int i = 0; i < 200; ++i) {
                    const KnownSecrets::Hold hold = KnownSecrets::Keep(SecretText::fromQString(value));
                    if (KnownSecrets::MaskKept(QStringLiteral("x ") + value) != QStringLiteral("x ***"))
                        ++wrong;
                }
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(KnownSecrets::MaskKept(QStringLiteral("secret-of-thread-1")), QStringLiteral("secret-of-thread-1"));
    }
};

TARNWELL_TEST_MAIN(KnownSecretsTest)
#include "KnownSecretsTest.moc"
