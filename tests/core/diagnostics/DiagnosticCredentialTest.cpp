#include "core/Errors.h"
#include "core/diagnostics/DiagnosticCredential.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "support/AwaitTask.h"
#include "support/LogTurnedOn.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>

#include <functional>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Diagnostics;
using namespace Tarnwell::Core::Identity;
using namespace std::chrono_literals;

namespace {

// Runs the calling thread's events until the task ends and gives its result or throws
// its exception.
template<typename T>
T await(QCoro::Task<T> task)
{
    return Tarnwell::Testing::awaitTask(std::move(task));
}

class DerivedCancellation : public OperationCanceledException
{
public:
    using OperationCanceledException::OperationCanceledException;
};

// A credential that answers as the test says and remembers what it was asked.
class FakeCredential final : public TokenCredential
{
public:
    std::function<AccessToken()> answer;
    std::chrono::milliseconds delay{0};
    QList<TokenRequestContext> asked;
    bool sawStopPossible = false;

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token token) override
    {
        asked.append(context);
        sawStopPossible = token.stop_possible();
        if (delay.count() > 0) {
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.start(delay);
            co_await timer;
        }
        co_return answer();
    }
};

AccessToken tokenUntil(const QDateTime &expiry, const char *text = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl")
{
    return AccessToken{SecretText(text), expiry};
}

const QDateTime SomeExpiry(QDate(2031, 5, 6), QTime(14, 30, 5), Qt::UTC);
}

class DiagnosticCredentialTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tarnwell::Testing::LogTurnedOn> m_log;

    // The log's entries of an area, each with its continuation lines joined by "\n".
    QStringList entries(const QString &area) const { return m_log->entries(area); }

    QByteArray logText() const { return m_log->text(); }

    AccessToken get(DiagnosticCredential &credential, const TokenRequestContext &context, std::stop_token token = {})
    {
        return await(credential.GetTokenAsync(context, token));
    }

private slots:
    void init() { m_log = std::make_unique<Tarnwell::Testing::LogTurnedOn>(); QVERIFY(m_log->isOn()); }
    void cleanup() { m_log.reset(); }

    void successEntryDescribesTheRequest_data()
    {
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("described");

        const QString sql = QStringLiteral("https://database.windows.net/.default");
        const QString arm = QStringLiteral("https://management.azure.com/.default");
        QTest::newRow("one scope, no tenant") << QStringList{sql} << std::optional<QString>() << QStringLiteral("az login")
                                              << sql + QStringLiteral(" in the home tenant with az login");
        QTest::newRow("two scopes") << QStringList{sql, arm} << std::optional<QString>() << QStringLiteral("az login")
                                    << sql + u' ' + arm + QStringLiteral(" in the home tenant with az login");
        QTest::newRow("empty tenant") << QStringList{arm} << std::optional<QString>(QString())
                                      << QStringLiteral("the browser sign-in")
                                      << arm + QStringLiteral(" in the home tenant with the browser sign-in");
        QTest::newRow("blank tenant") << QStringList{arm} << std::optional<QString>(QStringLiteral("  \t "))
                                      << QStringLiteral("the browser sign-in")
                                      << arm + QStringLiteral(" in the home tenant with the browser sign-in");
        QTest::newRow("tenant") << QStringList{arm} << std::optional<QString>(QStringLiteral("contoso.example"))
                                << QStringLiteral("az login")
                                << arm + QStringLiteral(" in tenant contoso.example with az login");
    }

    void successEntryDescribesTheRequest()
    {
        QFETCH(QStringList, scopes);
        QFETCH(std::optional<QString>, tenant);
        QFETCH(QString, label);
        QFETCH(QString, described);
        auto inner = std::make_shared<FakeCredential>();
        inner->answer = [] { return tokenUntil(SomeExpiry); };
        DiagnosticCredential credential(inner, label);

        get(credential, TokenRequestContext{scopes, tenant, std::nullopt});

        const QStringList tokenEntries = entries(QStringLiteral("Token"));
        QCOMPARE(tokenEntries.size(), 1);
        const QRegularExpression expected(u'^' + QRegularExpression::escape(QStringLiteral("Got a token for ") + described) +
                                          QStringLiteral(R"( in (\d+) ms, good until 14:30:05 UTC$)"));
        QVERIFY2(expected.match(tokenEntries[0]).hasMatch(), qPrintable(tokenEntries[0]));
    }

    void expiryIsWrittenAsUtcTimeOfDay()
    {
        auto inner = std::make_shared<FakeCredential>();
        // 23:10:00 at +02:00 is 21:10:00 UTC; -05:00 at 22:00 crosses midnight.
        inner->answer = [] { return tokenUntil(QDateTime(QDate(2030, 1, 2), QTime(23, 10, 0), QTimeZone(2 * 3600))); };
        DiagnosticCredential credential(inner, QStringLiteral("az login"));
        get(credential, TokenRequestContext{{QStringLiteral("s")}});
        inner->answer = [] { return tokenUntil(QDateTime(QDate(2030, 1, 2), QTime(22, 0, 7), QTimeZone(-5 * 3600))); };
        get(credential, TokenRequestContext{{QStringLiteral("s")}});

        const QStringList tokenEntries = entries(QStringLiteral("Token"));
        QCOMPARE(tokenEntries.size(), 2);
        QVERIFY2(tokenEntries[0].endsWith(QStringLiteral(", good until 21:10:00 UTC")), qPrintable(tokenEntries[0]));
        QVERIFY2(tokenEntries[1].endsWith(QStringLiteral(", good until 03:00:07 UTC")), qPrintable(tokenEntries[1]));
    }

    void durationCountsTheInnerRequest()
    {
        auto inner = std::make_shared<FakeCredential>();
        inner->answer = [] { return tokenUntil(SomeExpiry); };
        inner->delay = 250ms;
        DiagnosticCredential credential(inner, QStringLiteral("az login"));

        get(credential, TokenRequestContext{{QStringLiteral("s")}});

        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral(R"( in (\d+) ms, )")).match(entries(QStringLiteral("Token")).value(0));
        QVERIFY(match.hasMatch());
        QVERIFY2(match.captured(1).toInt() >= 200 && match.captured(1).toInt() < 10000, qPrintable(match.captured(1)));
    }

    void tokenAndRequestPassThroughUnchanged()
    {
        auto inner = std::make_shared<FakeCredential>();
        const AccessToken issued = tokenUntil(SomeExpiry, "eyJhbGciOiJub25lIn0.eyJvaWQiOiJhYmMifQ.secretpart");
        inner->answer = [issued] { return issued; };
        DiagnosticCredential credential(inner, QStringLiteral("az login"));
        const TokenRequestContext context{{QStringLiteral("a"), QStringLiteral("b")},
                                          QStringLiteral("tenant-1"),
                                          QStringLiteral(R"({"access_token":{"nbf":{"essential":true}}})")};
        std::stop_source source;

        const AccessToken got = get(credential, context, source.get_token());

        QCOMPARE(got, issued);
        QCOMPARE(inner->asked.size(), 1);
        QCOMPARE(inner->asked[0], context);
        QVERIFY(inner->sawStopPossible);
        QCOMPARE(credential.Label(), QStringLiteral("az login"));
        // The token never reaches the log, nor any part of it.
        QVERIFY(!logText().contains("eyJhbGciOiJub25lIn0"));
        QVERIFY(!logText().contains("secretpart"));
    }

    void failureIsLoggedAndPassedOnUnchanged_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("invalid operation") << 0 << QStringLiteral("Tarnwell::Core::InvalidOperationException");
        QTest::newRow("time-out") << 1 << QStringLiteral("Tarnwell::Core::TimeoutException");
    }

    void failureIsLoggedAndPassedOnUnchanged()
    {
        QFETCH(int, kind);
        QFETCH(QString, typeName);
        auto inner = std::make_shared<FakeCredential>();
        inner->answer = [kind]() -> AccessToken {
            if (kind == 0)
                throw InvalidOperationException(QStringLiteral("The sign-in has expired."));
            throw TimeoutException(QStringLiteral("The sign-in has expired."));
        };
        DiagnosticCredential credential(inner, QStringLiteral("the browser sign-in"));

        QString caughtType;
        QString caughtMessage;
        try {
            get(credential, TokenRequestContext{{QStringLiteral("https://graph.microsoft.com/.default")}});
        } catch (const Exception &error) {
            caughtType = error.typeName();
            caughtMessage = error.message();
        }

        QCOMPARE(caughtType, typeName);
        QCOMPARE(caughtMessage, QStringLiteral("The sign-in has expired."));
        const QStringList tokenEntries = entries(QStringLiteral("Token"));
        QCOMPARE(tokenEntries.size(), 1);
        QCOMPARE(tokenEntries[0].section(u'\n', 0, 0),
                 QStringLiteral("A token for https://graph.microsoft.com/.default in the home tenant with the browser "
                                "sign-in failed: ") +
                     typeName + QStringLiteral(": The sign-in has expired."));
    }

    void cancellationIsPassedOnWithoutEntry_data()
    {
        QTest::addColumn<bool>("derived");
        QTest::newRow("cancelled") << false;
        QTest::newRow("derived kind") << true;
    }

    void cancellationIsPassedOnWithoutEntry()
    {
        QFETCH(bool, derived);
        auto inner = std::make_shared<FakeCredential>();
        inner->answer = [derived]() -> AccessToken {
            if (derived)
                throw DerivedCancellation(QStringLiteral("stopped"));
            throw OperationCanceledException(QStringLiteral("stopped"));
        };
        DiagnosticCredential credential(inner, QStringLiteral("az login"));

        bool rightKind = false;
        try {
            get(credential, TokenRequestContext{{QStringLiteral("s")}});
        } catch (const DerivedCancellation &) {
            rightKind = derived;
        } catch (const OperationCanceledException &) {
            rightKind = !derived;
        }

        QVERIFY(rightKind);
        QVERIFY(entries(QStringLiteral("Token")).isEmpty());
    }

    void logOffWritesNothing()
    {
        DiagnosticLog::TurnOff();
        const QByteArray before = logText();
        auto inner = std::make_shared<FakeCredential>();
        inner->answer = [] { return tokenUntil(SomeExpiry); };
        DiagnosticCredential credential(inner, QStringLiteral("az login"));

        QVERIFY(!get(credential, TokenRequestContext{{QStringLiteral("s")}}).Token.isEmpty());
        QCOMPARE(logText(), before);
    }

    void innerIsRequired()
    {
        QVERIFY_THROWS_EXCEPTION(ArgumentException, DiagnosticCredential(nullptr, QStringLiteral("az login")));
    }
};

TARNWELL_TEST_MAIN(DiagnosticCredentialTest)
#include "DiagnosticCredentialTest.moc"
