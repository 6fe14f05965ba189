#include "assistant/AssistantException.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/conversation/ScriptedProvider.h"
#include "core/Errors.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/AssistantViewModel.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

// Declared before any test data uses it, or an optimised build sees it after instantiation.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Testing;

namespace {

constexpr auto RoundLimitText =
    "The assistant asked for 8 rounds of actions without answering. Ask again, more narrowly.";

AssistantCall Call(const QString &id, const QString &name, const QString &arguments = QStringLiteral("{}"))
{
    return {id, name, arguments};
}

ScriptedStep Step(AssistantReply reply, QStringList chunks = {})
{
    ScriptedStep step;
    step.Reply = std::move(reply);
    step.Chunks = std::move(chunks);
    return step;
}

ScriptedStep Failing(std::exception_ptr failure)
{
    ScriptedStep step;
    step.Failure = std::move(failure);
    return step;
}

QList<AssistantRole> Roles(const QList<AssistantMessage> &messages)
{
    QList<AssistantRole> roles;
    for (const AssistantMessage &message : messages)
        roles.append(message.Role);
    return roles;
}

// A settings file and a key store in a temporary folder, a scripted provider behind the
// service, and the tool's actions: read_script and list_databases read, run_script
// changes something and waits for the user.
class Fixture
{
public:
    explicit Fixture(bool withActions = true)
        : store(folder.filePath(QStringLiteral("assistant.json")))
        , secrets(keys)
        , provider(std::make_shared<ScriptedProvider>())
        , service(store, secrets, provider)
    {
        AssistantSettings settings;
        settings.Provider = AssistantProvider::Anthropic;
        settings.Model = QStringLiteral("claude-test");
        store.Save(settings);
        secrets.Set(AssistantProvider::Anthropic, QStringLiteral("sk-test"));

        const auto offered = AssistantListOf(QList<AssistantAction>{
            {QStringLiteral("read_script"), QStringLiteral("Reads the script."), QStringLiteral("{}"), false},
            {QStringLiteral("list_databases"), QStringLiteral("Lists the databases."), QStringLiteral("{}"), false},
            {QStringLiteral("run_script"), QStringLiteral("Runs the script."), QStringLiteral("{}"), true},
        });
        AssistantActions actions{offered, AssistantRunFunction([this](AssistantCall call, std::stop_token) {
                                     return RunAction(this, std::move(call));
                                 })};
        const auto context = [this] {
            ++contextCalls;
            AssistantContext context;
            context.Tool = QStringLiteral("SQL Fanwick");
            return context;
        };
        model = std::make_unique<AssistantViewModel>(
            service, context, [this](const QString &text) { copied.append(text); return true; },
            withActions ? std::optional<AssistantActions>(actions) : std::nullopt);
    }

    static QCoro::Task<QString> RunAction(Fixture *self, AssistantCall call)
    {
        self->ran.append(call.Name);
        if (self->actionFailure) {
            std::exception_ptr failure = std::exchange(self->actionFailure, nullptr);
            std::rethrow_exception(failure);
        }
        co_return QStringLiteral("result of ") + call.Name;
    }

    // Asks what is in the box and waits until the question has ended.
    void Ask(const QString &question)
    {
        model->SetInput(question);
        awaitTask(model->AskCommandAsync());
    }

    QList<AssistantMessageViewModel *> Messages() const
    {
        return model->Messages()->ItemsAs<AssistantMessageViewModel>();
    }

    QTemporaryDir folder;
    AssistantSettingsStore store;
    MemorySecretStore keys;
    AssistantSecrets secrets;
    std::shared_ptr<ScriptedProvider> provider;
    AssistantService service;
    std::unique_ptr<AssistantViewModel> model;
    QStringList ran;
    QStringList copied;
    int contextCalls = 0;
    std::exception_ptr actionFailure;
};

}

class AssistantViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void refreshReadsSettingsAndKey()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        QVERIFY(model.IsSetUp());
        QCOMPARE(model.Using(), QStringLiteral("Anthropic, claude-test"));
        QCOMPARE(model.Input(), QString());
        QVERIFY(model.IsEmpty());

        fixture.keys.Clear();
        QSignalSpy setUp(&model, &AssistantViewModel::isSetUpChanged);
        model.Refresh();
        QVERIFY(!model.IsSetUp());
        QCOMPARE(model.Using(), QStringLiteral("Anthropic, claude-test"));
        QCOMPARE(setUp.count(), 1);

        AssistantSettings openAI;
        openAI.Provider = AssistantProvider::OpenAI;
        openAI.Model = QStringLiteral("gpt-test");
        fixture.store.Save(openAI);
        fixture.secrets.Set(AssistantProvider::OpenAI, QStringLiteral("sk-open"));
        model.Refresh();
        QVERIFY(model.IsSetUp());
        QCOMPARE(model.Using(), QStringLiteral("OpenAI, gpt-test"));

        QVERIFY(QFile::remove(fixture.store.Path()));
        model.Refresh();
        QVERIFY(!model.IsSetUp());
        QCOMPARE(model.Using(), QString());
    }

    void unreadableSettingsBecomeTheErrorLine()
    {
        // A file that opens but fails to read.
        MemorySecretStore keys;
        AssistantSecrets secrets(keys);
        AssistantService service(AssistantSettingsStore(QStringLiteral("/proc/self/mem")), secrets);
        AssistantViewModel model(service, {});
        QVERIFY(!model.IsSetUp());
        QCOMPARE(model.Using(), QString());
        QVERIFY(model.Error());
        QVERIFY2(model.Error()->startsWith(QStringLiteral("Could not read /proc/self/mem")), qPrintable(*model.Error()));
    }

    void answerArrivesInChunksThenTheFinalTextReplacesThem()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Two databases.")), {QStringLiteral("Two "), QStringLiteral("datab")})};
        QStringList shown;
        fixture.provider->OnRequest = [&] {
            AssistantMessageViewModel *answer = model.Messages()->At<AssistantMessageViewModel>(1);
            connect(answer, &AssistantMessageViewModel::textChanged, &model, [&shown, answer] { shown.append(answer->Text()); });
        };
        QSignalSpy empty(&model, &AssistantViewModel::isEmptyChanged);

        fixture.Ask(QStringLiteral("  How many databases?  "));
        QCOMPARE(shown, (QStringList{QStringLiteral("Two "), QStringLiteral("Two datab"), QStringLiteral("Two databases.")}));
        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages.at(0)->IsUser());
        QCOMPARE(messages.at(0)->Text(), QStringLiteral("How many databases?"));
        QVERIFY(messages.at(1)->IsAnswer());
        QCOMPARE(messages.at(1)->Text(), QStringLiteral("Two databases."));
        QVERIFY(!messages.at(1)->Note());
        QCOMPARE(model.Input(), QString());
        QVERIFY(!model.IsBusy());
        QVERIFY(!model.Error());
        QCOMPARE(empty.count(), 1);

        // The first request carries the actions, the task and no history; the next
        // question carries the first as history.
        QCOMPARE(fixture.provider->Requests.at(0).size(), 1);
        QVERIFY(fixture.provider->Requests.at(0).at(0).Text.contains(QStringLiteral("How many databases?")));
        QCOMPARE(fixture.provider->Offered.at(0).size(), 3);
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Yes.")))};
        fixture.Ask(QStringLiteral("Sure?"));
        const QList<AssistantMessage> second = fixture.provider->Requests.at(1);
        QCOMPARE(Roles(second), (QList<AssistantRole>{AssistantRole::User, AssistantRole::Assistant, AssistantRole::User}));
        QCOMPARE(second.at(0).Text, QStringLiteral("How many databases?"));
        QCOMPARE(second.at(1).Text, QStringLiteral("Two databases."));
        QCOMPARE(fixture.contextCalls, 2);
    }

    void wholeTextInOneBurst()
    {
        Fixture fixture;
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("All at once.")), {QStringLiteral("All at once.")})};
        int changes = 0;
        fixture.provider->OnRequest = [&] {
            connect(fixture.Messages().at(1), &AssistantMessageViewModel::textChanged, fixture.model.get(), [&changes] { ++changes; });
        };
        fixture.Ask(QStringLiteral("Go"));
        QCOMPARE(fixture.Messages().at(1)->Text(), QStringLiteral("All at once."));
        QCOMPARE(changes, 1);
    }

    void notesOfAFinalReply_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("stopReason");
        QTest::addColumn<QString>("note");

        QTest::newRow("refused") << true << QString() << QStringLiteral("model-9 would not answer this.");
        QTest::newRow("cut at max_tokens") << false << QStringLiteral("max_tokens")
                                           << QStringLiteral("Cut short at the model's limit. Ask for the rest.");
        QTest::newRow("cut at length") << false << QStringLiteral("length")
                                       << QStringLiteral("Cut short at the model's limit. Ask for the rest.");
        QTest::newRow("ended normally") << false << QStringLiteral("end_turn") << QString();
    }

    void notesOfAFinalReply()
    {
        QFETCH(bool, refused);
        QFETCH(QString, stopReason);
        QFETCH(QString, note);
        Fixture fixture;
        AssistantReply reply = TextReply(QString(), QStringLiteral("model-9"));
        reply.Refused = refused;
        reply.StopReason = stopReason;
        fixture.provider->Steps = {Step(reply)};
        fixture.Ask(QStringLiteral("Go"));
        AssistantMessageViewModel *answer = fixture.Messages().at(1);
        QCOMPARE(answer->Text(), QString());
        QCOMPARE(answer->Note(), note.isEmpty() ? std::optional<QString>() : std::optional<QString>(note));
    }

    void twoActionsThenAFinalReply()
    {
        Fixture fixture;
        fixture.provider->Steps = {
            Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("read_script")),
                             Call(QStringLiteral("c2"), QStringLiteral("list_databases"), QStringLiteral(R"({"all":true})"))},
                            QStringLiteral("Let me look."))),
            Step(TextReply(QStringLiteral("Done."))),
        };
        QVERIFY(fixture.model->AddImage(QStringLiteral("image/png"), QByteArray(10, 'x')));
        fixture.Ask(QStringLiteral("Check the script"));

        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        QCOMPARE(messages.size(), 4);
        QVERIFY(messages.at(0)->IsUser());
        QCOMPARE(messages.at(0)->Images().size(), 1);
        QCOMPARE(messages.at(1)->Who(), QStringLiteral("Action: read_script"));
        QCOMPARE(messages.at(1)->Text(), QStringLiteral("Let me look."));
        QCOMPARE(messages.at(1)->Result(), std::optional<QString>(QStringLiteral("result of read_script")));
        QVERIFY(!messages.at(1)->Note());
        QCOMPARE(messages.at(2)->Who(), QStringLiteral("Action: list_databases"));
        QCOMPARE(messages.at(2)->Text(), QString());
        QCOMPARE(messages.at(2)->Arguments(), QStringLiteral("all: true"));
        QCOMPARE(messages.at(2)->Result(), std::optional<QString>(QStringLiteral("result of list_databases")));
        QVERIFY(messages.at(3)->IsAnswer());
        QCOMPARE(messages.at(3)->Text(), QStringLiteral("Done."));
        QCOMPARE(fixture.ran, (QStringList{QStringLiteral("read_script"), QStringLiteral("list_databases")}));

        // The first request carries the image; the second none, the history of the
        // question with both actions and their results, and the carry-on task.
        const QList<AssistantMessage> first = fixture.provider->Requests.at(0);
        QVERIFY(first.last().Images);
        QCOMPARE(first.last().Images->size(), 1);
        const QList<AssistantMessage> second = fixture.provider->Requests.at(1);
        QCOMPARE(Roles(second), (QList<AssistantRole>{AssistantRole::User, AssistantRole::Action, AssistantRole::Result,
                                                      AssistantRole::Action, AssistantRole::Result, AssistantRole::User}));
        QCOMPARE(second.at(0).Text, QStringLiteral("Check the script"));
        QCOMPARE(second.at(1).Text, QStringLiteral("Let me look."));
        QCOMPARE(second.at(1).CallId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(second.at(1).Action, std::optional<QString>(QStringLiteral("read_script")));
        QCOMPARE(second.at(2).Text, QStringLiteral("result of read_script"));
        QCOMPARE(second.at(2).CallId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(second.at(3).Arguments, std::optional<QString>(QStringLiteral(R"({"all":true})")));
        QCOMPARE(second.at(4).CallId, std::optional<QString>(QStringLiteral("c2")));
        QVERIFY(!second.last().Images);
        QVERIFY(second.last().Text.contains(AssistantService::CarryOnTask));
        QCOMPARE(fixture.contextCalls, 2);

        // The next question's history holds the whole exchange, images left out.
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Ok.")))};
        fixture.Ask(QStringLiteral("Thanks"));
        const QList<AssistantMessage> third = fixture.provider->Requests.at(2);
        QCOMPARE(Roles(third), (QList<AssistantRole>{AssistantRole::User, AssistantRole::Action, AssistantRole::Result,
                                                     AssistantRole::Action, AssistantRole::Result, AssistantRole::Assistant,
                                                     AssistantRole::User}));
        QVERIFY(!third.first().Images);
    }

    void sameCallTwiceCarriesTheLeadTwice()
    {
        Fixture fixture;
        const AssistantCall call = Call(QStringLiteral("c1"), QStringLiteral("read_script"));
        fixture.provider->Steps = {Step(CallsReply({call, call}, QStringLiteral("Reading."))),
                                   Step(CallsReply({call}, QStringLiteral("Again."))),
                                   Step(TextReply(QStringLiteral("Done.")))};
        fixture.Ask(QStringLiteral("Go"));
        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        QCOMPARE(messages.size(), 5);
        QCOMPARE(messages.at(1)->Text(), QStringLiteral("Reading."));
        QCOMPARE(messages.at(2)->Text(), QStringLiteral("Reading."));
        // Later rounds carry no lead.
        QCOMPARE(messages.at(3)->Text(), QString());
        QCOMPARE(messages.at(4)->Text(), QStringLiteral("Done."));
    }

    void roundLimit()
    {
        Fixture fixture;
        for (int i = 0; i < 8; ++i)
            fixture.provider->Steps.append(
                Step(CallsReply({Call(QStringLiteral("c%1").arg(i), QStringLiteral("read_script"))})));
        fixture.provider->Steps.append(Step(TextReply(QStringLiteral("never"))));
        fixture.Ask(QStringLiteral("Loop"));
        QCOMPARE(fixture.provider->Requests.size(), 8);
        QCOMPARE(fixture.ran.size(), 7);
        QCOMPARE(fixture.model->Error(), std::optional<QString>(QString::fromLatin1(RoundLimitText)));
        QVERIFY(fixture.model->IsEmpty());
        QCOMPARE(fixture.model->Input(), QStringLiteral("Loop"));
        QVERIFY(!fixture.model->IsBusy());
    }

    void imageQuestionComesBackAfterAFailure()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        QVERIFY(model.AddImage(QStringLiteral("image/png"), QByteArray(20, 'x')));
        AssistantImageViewModel *image = model.Attached()->At<AssistantImageViewModel>(0);
        QVERIFY(model.CanAsk());
        fixture.provider->Steps = {Failing(std::make_exception_ptr(AssistantException(QStringLiteral("Anthropic answered 529: overloaded."))))};
        QString asked;
        fixture.provider->OnRequest = [&] {
            asked = fixture.Messages().at(0)->Text();
            QVERIFY(!model.HasAttached());
            QVERIFY(model.IsBusy());
        };
        fixture.Ask(QStringLiteral("   "));
        QCOMPARE(asked, QStringLiteral("What does this show?"));
        QVERIFY(fixture.provider->Requests.at(0).last().Images);
        QCOMPARE(fixture.provider->Requests.at(0).last().Images->at(0).Data, QString::fromLatin1(QByteArray(20, 'x').toBase64()));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("Anthropic answered 529: overloaded.")));
        QCOMPARE(model.Input(), QStringLiteral("What does this show?"));
        QCOMPARE(model.Attached()->Count(), 1);
        QCOMPARE(model.Attached()->At<AssistantImageViewModel>(0), image);
        QVERIFY(model.HasAttached());
        QVERIFY(model.IsEmpty());
        QVERIFY(!model.IsBusy());
    }

    void failuresTakeTheQuestionBack_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("error");

        QTest::newRow("the assistant's own sentence")
            << std::make_exception_ptr(AssistantException(QStringLiteral("Anthropic took too long to answer.")))
            << QStringLiteral("Anthropic took too long to answer.");
        QTest::newRow("another failure, its short text")
            << std::make_exception_ptr(Tarnwell::Core::IOException(QStringLiteral("The disk is gone.")))
            << QStringLiteral("The disk is gone.");
    }

    void failuresTakeTheQuestionBack()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("First answer.")))};
        fixture.Ask(QStringLiteral("First"));
        const QList<AssistantMessageViewModel *> before = fixture.Messages();

        // The failure comes in the second round, after an action has run.
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("read_script"))})), Failing(failure)};
        fixture.Ask(QStringLiteral("Second"));
        QCOMPARE(fixture.model->Error(), std::optional<QString>(error));
        QCOMPARE(fixture.Messages(), before);
        QCOMPARE(fixture.model->Input(), QStringLiteral("Second"));
        QCOMPARE(fixture.ran, QStringList{QStringLiteral("read_script")});
        QVERIFY(!fixture.model->Pending());
        QVERIFY(!fixture.model->IsBusy());

        // The next question's history does not hold the failed one.
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Third answer.")))};
        fixture.Ask(QStringLiteral("Third"));
        QCOMPARE(Roles(fixture.provider->Requests.last()),
                 (QList<AssistantRole>{AssistantRole::User, AssistantRole::Assistant, AssistantRole::User}));
        QVERIFY(!fixture.model->Error());
    }

    void notSetUp()
    {
        Fixture fixture;
        QVERIFY(QFile::remove(fixture.store.Path()));
        fixture.Ask(QStringLiteral("Hello"));
        QVERIFY(fixture.model->Error());
        QVERIFY(fixture.model->Error()->startsWith(QStringLiteral("The assistant is not set up.")));
        QVERIFY(fixture.model->IsEmpty());
        QCOMPARE(fixture.model->Input(), QStringLiteral("Hello"));
    }

    void stopDuringARequest()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        ScriptedStep waiting;
        waiting.WaitForStop = true;
        fixture.provider->Steps = {waiting};
        QVERIFY(!model.CanAskCancel());
        fixture.provider->OnRequest = [&] {
            QVERIFY(model.CanAskCancel());
            QVERIFY(!model.CanSend());
            QVERIFY(!model.CanClear());
            QTimer::singleShot(5, &model, [&] {
                model.AskCancel();
                QVERIFY(!model.CanAskCancel());
            });
        };
        fixture.Ask(QStringLiteral("Slow one"));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("Stopped.")));
        QVERIFY(model.IsEmpty());
        QCOMPARE(model.Input(), QStringLiteral("Slow one"));
        QVERIFY(!model.CanAskCancel());
        QVERIFY(model.CanSend());
    }

    void stopWhileAnActionWaits()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("run_script"))}))};
        QPointer<AssistantMessageViewModel> waiting;
        connect(&model, &AssistantViewModel::pendingChanged, &model, [&] {
            if (!model.Pending())
                return;
            waiting = model.Pending();
            QTimer::singleShot(0, &model, [&] {
                QVERIFY(waiting->IsPending());
                // Clear is refused while the question runs.
                model.Clear();
                QCOMPARE(model.Messages()->Count(), 2);
                model.AskCancel();
            });
        });
        fixture.Ask(QStringLiteral("Run it"));
        QVERIFY(waiting);
        QVERIFY(!waiting->IsPending());
        QVERIFY(!model.Pending());
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("Stopped.")));
        QVERIFY(model.IsEmpty());
        QVERIFY(fixture.ran.isEmpty());
        QTRY_VERIFY(waiting.isNull());
    }

    void decisions_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("ran");

        QTest::newRow("Run") << QStringLiteral("run") << QStringLiteral("result of run_script") << QString() << true;
        QTest::newRow("Skip") << QStringLiteral("skip") << QStringLiteral("The user said no, so this did not run.")
                              << QStringLiteral("Skipped.") << false;
        QTest::newRow("words in the box")
            << QStringLiteral("words") << QStringLiteral("The user did not run this and said: only on test")
            << QStringLiteral("Skipped. You said: only on test") << false;
    }

    void decisions()
    {
        QFETCH(QString, how);
        QFETCH(QString, result);
        QFETCH(QString, note);
        QFETCH(bool, ran);
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("run_script"))})),
                                   Step(TextReply(QStringLiteral("Ok.")))};
        connect(&model, &AssistantViewModel::pendingChanged, &model, [&] {
            AssistantMessageViewModel *pending = model.Pending();
            if (!pending)
                return;
            QTimer::singleShot(0, &model, [&model, pending, how] {
                if (how == u"run") {
                    pending->Run();
                } else if (how == u"skip") {
                    pending->Skip();
                } else {
                    QVERIFY(!model.CanSend());
                    model.SetInput(QStringLiteral("   "));
                    QVERIFY(!model.CanSend());
                    model.SetInput(QStringLiteral("  only on test "));
                    QVERIFY(model.CanSend());
                    model.Send();
                    QCOMPARE(model.Input(), QString());
                }
            });
        });
        fixture.Ask(QStringLiteral("Run it"));
        QVERIFY(!model.Error());
        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.at(1)->ResultText(), result);
        QCOMPARE(messages.at(1)->Note(), note.isEmpty() ? std::optional<QString>() : std::optional<QString>(note));
        QCOMPARE(fixture.ran.contains(QStringLiteral("run_script")), ran);
        QCOMPARE(messages.at(2)->Text(), QStringLiteral("Ok."));
        QCOMPARE(fixture.provider->Requests.at(1).at(2).Text, result);
        QVERIFY(!model.Pending());
    }

    void unknownActions()
    {
        for (const bool withActions : {true, false}) {
            Fixture fixture(withActions);
            fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("drop_everything")),
                                                        Call(QStringLiteral("c2"), QStringLiteral("Read_Script"))})),
                                       Step(TextReply(QStringLiteral("Ok.")))};
            fixture.Ask(QStringLiteral("Go"));
            const QList<AssistantMessageViewModel *> messages = fixture.Messages();
            QCOMPARE(messages.size(), 4);
            QCOMPARE(messages.at(1)->ResultText(), QStringLiteral("There is no action called drop_everything."));
            QVERIFY(!messages.at(1)->Note());
            QCOMPARE(messages.at(2)->ResultText(), QStringLiteral("There is no action called Read_Script."));
            QVERIFY(fixture.ran.isEmpty());
            QCOMPARE(fixture.provider->Offered.at(0).size(), withActions ? 3 : 0);
        }
    }

    void failingActions_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("result");

        QTest::newRow("the assistant's own sentence")
            << std::make_exception_ptr(AssistantException(QStringLiteral("No list is open.")))
            << QStringLiteral("The action failed: No list is open.");
        QTest::newRow("another failure")
            << std::make_exception_ptr(Tarnwell::Core::IOException(QStringLiteral("Could not read a.sql: gone")))
            << QStringLiteral("The action failed: Could not read a.sql: gone");
    }

    void failingActions()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, result);
        Fixture fixture;
        fixture.actionFailure = failure;
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("read_script")),
                                                    Call(QStringLiteral("c2"), QStringLiteral("list_databases"))})),
                                   Step(TextReply(QStringLiteral("Ok.")))};
        fixture.Ask(QStringLiteral("Go"));
        QVERIFY(!fixture.model->Error());
        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages.at(1)->ResultText(), result);
        QCOMPARE(messages.at(1)->Note(), std::optional<QString>(QStringLiteral("Failed.")));
        QCOMPARE(messages.at(2)->ResultText(), QStringLiteral("result of list_databases"));
        QCOMPARE(fixture.provider->Requests.at(1).at(2).Text, result);
    }

    void cancelledActionStopsTheQuestion()
    {
        Fixture fixture;
        fixture.actionFailure = std::make_exception_ptr(Tarnwell::Core::OperationCanceledException(QStringLiteral("x")));
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("read_script"))}))};
        fixture.Ask(QStringLiteral("Go"));
        QCOMPARE(fixture.model->Error(), std::optional<QString>(QStringLiteral("Stopped.")));
        QVERIFY(fixture.model->IsEmpty());
    }

    void sendStartsTheQuestion()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Hi.")))};
        QVERIFY(!model.CanSend());
        model.Send();
        QVERIFY(fixture.provider->Requests.isEmpty());
        model.SetInput(QStringLiteral("Hello"));
        QVERIFY(model.CanSend());
        QSignalSpy busy(&model, &AssistantViewModel::isBusyChanged);
        model.Send();
        QVERIFY(model.IsBusy());
        QVERIFY(!model.CanSend());
        QVERIFY(!model.CanAsk());
        model.SetInput(QStringLiteral("Another"));
        model.Send();
        QTRY_VERIFY(!model.IsBusy());
        QCOMPARE(fixture.provider->Requests.size(), 1);
        QCOMPARE(busy.count(), 2);
        QCOMPARE(fixture.Messages().at(1)->Text(), QStringLiteral("Hi."));
        QVERIFY(model.CanSend());
    }

    void clearKeepsTheBoxAndTheImages()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        QVERIFY(!model.CanClear());
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Hi.")))};
        fixture.Ask(QStringLiteral("Hello"));
        QVERIFY(model.CanClear());
        model.SetError(QStringLiteral("old"));
        model.SetInput(QStringLiteral("Next"));
        QVERIFY(model.AddImage(QStringLiteral("image/gif"), QByteArray(5, 'g')));
        QPointer<AssistantMessageViewModel> first = fixture.Messages().at(0);
        QSignalSpy empty(&model, &AssistantViewModel::isEmptyChanged);
        QSignalSpy canClear(&model, &AssistantViewModel::canClearChanged);

        model.Clear();
        QVERIFY(model.IsEmpty());
        QVERIFY(!model.Error());
        QCOMPARE(empty.count(), 1);
        QCOMPARE(canClear.count(), 1);
        QVERIFY(!model.CanClear());
        QCOMPARE(model.Input(), QStringLiteral("Next"));
        QCOMPARE(model.Attached()->Count(), 1);
        QTRY_VERIFY(first.isNull());
    }

    void images()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        QSignalSpy hasAttached(&model, &AssistantViewModel::hasAttachedChanged);
        QVERIFY(!model.HasAttached());
        QVERIFY(!model.CanAsk());
        QVERIFY(model.AddImage(QStringLiteral("image/png"), QByteArray(10, 'x')));
        QVERIFY(model.CanAsk());
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.AddImage(QStringLiteral("image/jpeg"), QByteArray(10, 'j')));
        QCOMPARE(hasAttached.count(), 4);
        QVERIFY(!model.AddImage(QStringLiteral("image/png"), QByteArray(10, 'x')));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("A question can carry up to 4 images; this one has 5.")));
        QCOMPARE(model.Attached()->Count(), 4);
        QCOMPARE(hasAttached.count(), 4);

        QPointer<QObject> removed = model.Attached()->at(3);
        model.RemoveImage(removed);
        model.RemoveImage(nullptr);
        QCOMPARE(model.Attached()->Count(), 3);
        QCOMPARE(hasAttached.count(), 5);
        QTRY_VERIFY(removed.isNull());

        QVERIFY(!model.AddImage(QStringLiteral("image/bmp"), QByteArray(10, 'b')));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not image/bmp.")));
        QVERIFY(!model.AddImage(QStringLiteral("image/png"), QByteArray(4'000'001, 'x')));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("An image can be up to 4 MB; this one is 4 MB.")));
        QVERIFY(model.AddImage(QStringLiteral("image/webp"), QByteArray(10, 'w')));
        QVERIFY(!model.Error());

        // The largest image allowed.
        while (!model.Attached()->IsEmpty())
            model.RemoveImage(model.Attached()->at(0));
        QVERIFY(model.AddImage(QStringLiteral("image/png"), QByteArray(4'000'000, 'x')));

        QVERIFY(model.CheckImageSize(4'000'000));
        QVERIFY(!model.CheckImageSize(12'345'678));
        QCOMPARE(model.Error(), std::optional<QString>(QStringLiteral("An image can be up to 4 MB; this one is 12.3 MB.")));
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("500") << qint64(500) << QStringLiteral("0 KB");
        QTest::newRow("999,999") << qint64(999'999) << QStringLiteral("999 KB");
        QTest::newRow("1,000,000") << qint64(1'000'000) << QStringLiteral("1 MB");
        QTest::newRow("1,500,000") << qint64(1'500'000) << QStringLiteral("1.5 MB");
        QTest::newRow("1,050,000") << qint64(1'050'000) << QStringLiteral("1.1 MB");
        QTest::newRow("3,999,999") << qint64(3'999'999) << QStringLiteral("4 MB");
        QTest::newRow("12,340,000") << qint64(12'340'000) << QStringLiteral("12.3 MB");
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(AssistantImageViewModel::SizeTextOf(bytes), text);
    }

    void sizeTextInTheUsersFormat()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(AssistantImageViewModel::SizeTextOf(1'500'000), QStringLiteral("1,5 MB"));
        QCOMPARE(AssistantImageViewModel::SizeTextOf(2'000'000), QStringLiteral("2 MB"));
        QLocale::setDefault(QLocale::c());
    }

    void viewModelGoneMidQuestion()
    {
        Fixture fixture;
        fixture.provider->Steps = {Step(TextReply(QStringLiteral("Late.")), {QStringLiteral("La"), QStringLiteral("te.")})};
        fixture.model->SetInput(QStringLiteral("Hello"));
        fixture.model->Send();
        QVERIFY(fixture.model->IsBusy());
        fixture.model.reset();
        // The provider answers after the conversation has gone; nothing of it is touched.
        QTest::qWait(30);
        QVERIFY(fixture.provider->Steps.isEmpty());
    }

    void copy()
    {
        Fixture fixture;
        AssistantViewModel &model = *fixture.model;
        fixture.provider->Steps = {Step(CallsReply({Call(QStringLiteral("c1"), QStringLiteral("read_script"))}, QStringLiteral("Reading."))),
                                   Step(TextReply(QStringLiteral("It selects.")))};
        fixture.Ask(QStringLiteral("What does it do?"));
        const QList<AssistantMessageViewModel *> messages = fixture.Messages();
        for (AssistantMessageViewModel *message : messages)
            model.Copy(message);
        model.Copy(nullptr);
        model.CopyText(QStringLiteral("SELECT 1;"));
        model.CopyText(QString());
        QCOMPARE(fixture.copied, (QStringList{QStringLiteral("What does it do?"), QStringLiteral("result of read_script"),
                                              QStringLiteral("It selects."), QStringLiteral("SELECT 1;")}));

        AssistantMessageViewModel empty(false, QString());
        model.Copy(&empty);
        QCOMPARE(fixture.copied.size(), 4);

        model.SetCopyHook({});
        model.Copy(messages.at(0));
        model.CopyText(QStringLiteral("x"));
        QCOMPARE(fixture.copied.size(), 4);
    }
};


TARNWELL_TEST_MAIN(AssistantViewModelTest)
#include "AssistantViewModelTest.moc"
