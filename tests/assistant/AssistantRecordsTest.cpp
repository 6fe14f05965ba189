#include "assistant/AssistantActions.h"
#include "assistant/AssistantException.h"
#include "assistant/AssistantMessage.h"
#include "assistant/AssistantModel.h"
#include "assistant/AssistantProvider.h"
#include "assistant/AssistantReply.h"
#include "assistant/AssistantRequest.h"
#include "assistant/AssistantRole.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTask>

#include <optional>

using namespace Tarnwell::Assistant;

Q_DECLARE_METATYPE(std::optional<QString>)

class AssistantRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void enumerationsKeepTheirNumbers()
    {
        QCOMPARE(int(AssistantRole::User), 0);
        QCOMPARE(int(AssistantRole::Assistant), 1);
        QCOMPARE(int(AssistantRole::Action), 2);
        QCOMPARE(int(AssistantRole::Result), 3);
        QCOMPARE(int(AssistantProvider::Anthropic), 0);
        QCOMPARE(int(AssistantProvider::OpenAI), 1);
    }

    void listsAreEqualOnlyWhenTheyAreTheSameList()
    {
        const auto images = AssistantListOf<AssistantImage>({{QStringLiteral("image/png"), QStringLiteral("QQ==")}});
        const AssistantMessage message{AssistantRole::User, QStringLiteral("hi"), std::nullopt, std::nullopt,
                                       std::nullopt, images};
        AssistantMessage copy = message;
        QVERIFY(copy == message);

        // The same images in a list of their own: not the same list.
        copy.Images = AssistantListOf<AssistantImage>(*images);
        QVERIFY(copy != message);

        copy.Images = images;
        copy.CallId = QString();
        QVERIFY(copy != message); // an empty id is not an absent one
    }

    void textsCompareOrdinally()
    {
        const AssistantCall a{QStringLiteral("1"), QStringLiteral("read_script"), QStringLiteral("{}")};
        AssistantCall b = a;
        QVERIFY(a == b);
        b.Name = QStringLiteral("Read_script");
        QVERIFY(a != b);
    }

    void requestsCompareTheirContextsByValue()
    {
        const auto history = AssistantListOf<AssistantMessage>({});
        AssistantRequest a{AssistantContext{}, history, QStringLiteral("task"), nullptr, nullptr};
        AssistantRequest b = a;
        QVERIFY(a == b);
        b.Context.Server = QStringLiteral("sql1");
        QVERIFY(a != b);
    }

    void replyIsCutOnlyAtTheExactStopReasons_data()
    {
        QTest::addColumn<std::optional<QString>>("stopReason");
        QTest::addColumn<bool>("cut");
        QTest::newRow("max_tokens") << std::optional<QString>(QStringLiteral("max_tokens")) << true;
        QTest::newRow("length") << std::optional<QString>(QStringLiteral("length")) << true;
        QTest::newRow("capitals") << std::optional<QString>(QStringLiteral("MAX_TOKENS")) << false;
        QTest::newRow("end_turn") << std::optional<QString>(QStringLiteral("end_turn")) << false;
        QTest::newRow("padded") << std::optional<QString>(QStringLiteral("length ")) << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }

    void replyIsCutOnlyAtTheExactStopReasons()
    {
        QFETCH(std::optional<QString>, stopReason);
        QFETCH(bool, cut);
        AssistantReply reply;
        reply.StopReason = stopReason;
        QCOMPARE(reply.WasCut(), cut);
    }

    void replyNeedsActionsOnlyWithAtLeastOneCall()
    {
        AssistantReply reply;
        QVERIFY(!reply.NeedsActions());
        reply.Calls = AssistantListOf<AssistantCall>({});
        QVERIFY(!reply.NeedsActions());
        reply.Calls = AssistantListOf<AssistantCall>({{QStringLiteral("c1"), QStringLiteral("run_script"), {}}});
        QVERIFY(reply.NeedsActions());
    }

    void actionsRunThroughTheToolsFunction()
    {
        int runs = 0;
        const AssistantActions actions{
            AssistantListOf<AssistantAction>({{QStringLiteral("read_script"), QStringLiteral("Reads."),
                                               QStringLiteral("{}"), false}}),
            AssistantRunFunction([&runs](AssistantCall call, std::stop_token) -> QCoro::Task<QString> {
                ++runs;
                co_return QStringLiteral("ran ") + call.Name;
            })};
        const QString result =
            QCoro::waitFor(actions.Run({QStringLiteral("1"), QStringLiteral("read_script"), {}}, {}));
        QCOMPARE(result, QStringLiteral("ran read_script"));
        QCOMPARE(runs, 1);

        const AssistantActions copy = actions;
        QVERIFY(copy == actions);
        AssistantActions other = actions;
        other.Run = AssistantRunFunction([](AssistantCall, std::stop_token) -> QCoro::Task<QString> { co_return {}; });
        QVERIFY(other != actions);
        QVERIFY(!AssistantRunFunction());
    }

    void modelsCompareReleaseInstants()
    {
        const QDateTime utc(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        AssistantModel a{QStringLiteral("m"), QStringLiteral("M"), utc};
        AssistantModel b{QStringLiteral("m"), QStringLiteral("M"), utc.toOffsetFromUtc(3600)};
        QVERIFY(a == b);
        b.Released.reset();
        QVERIFY(a != b);
    }

    void exceptionCarriesItsSentenceAndCause()
    {
        std::exception_ptr cause = std::make_exception_ptr(Tarnwell::Core::IOException(QStringLiteral("disk")));
        const AssistantException e(QStringLiteral("It failed."), cause);
        QCOMPARE(e.message(), QStringLiteral("It failed."));
        QCOMPARE(Tarnwell::Core::messageOf(e.inner()), QStringLiteral("disk"));
        QCOMPARE(e.typeName(), QStringLiteral("Tarnwell::Assistant::AssistantException"));
        QCOMPARE(Tarnwell::Core::messageOf(e), QStringLiteral("It failed."));
    }
};

TARNWELL_TEST_MAIN(AssistantRecordsTest)
#include "AssistantRecordsTest.moc"
