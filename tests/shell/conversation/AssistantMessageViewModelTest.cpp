#include "assistant/AssistantCall.h"
#include "core/Errors.h"
#include "shell/conversation/AssistantBlockViewModel.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/AssistantMessageViewModel.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <stop_token>

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Testing;

namespace {

AssistantBlockViewModel *BlockAt(const AssistantMessageViewModel &message, int index)
{
    return message.Blocks()->At<AssistantBlockViewModel>(index);
}

QStringList Texts(const AssistantMessageViewModel &message)
{
    QStringList texts;
    for (AssistantBlockViewModel *block : message.Blocks()->ItemsAs<AssistantBlockViewModel>())
        texts.append((block->IsCode() ? QStringLiteral("code[") + block->Language() + QStringLiteral("]: ")
                                      : QStringLiteral("prose: ")) +
                     block->Text());
    return texts;
}

AssistantCall Call(const QString &name, const QString &arguments = {})
{
    return {QStringLiteral("call-1"), name, arguments};
}

}

class AssistantMessageViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void answerGrowsChunkByChunkIntoAFence()
    {
        AssistantMessageViewModel answer(false, QString());
        QCOMPARE(answer.Blocks()->Count(), 0);

        answer.SetText(QStringLiteral("This counts the orders:"));
        QCOMPARE(Texts(answer), QStringList{QStringLiteral("prose: This counts the orders:")});
        const QPointer<AssistantBlockViewModel> prose = BlockAt(answer, 0);

        answer.SetText(answer.Text() + QStringLiteral("\n\n```sq"));
        QCOMPARE(Texts(answer), (QStringList{QStringLiteral("prose: This counts the orders:"), QStringLiteral("code[sq]: ")}));
        QCOMPARE(BlockAt(answer, 0), prose.data());
        const QPointer<AssistantBlockViewModel> code = BlockAt(answer, 1);
        QSignalSpy codeText(code.data(), &AssistantBlockViewModel::textChanged);
        QSignalSpy proseText(prose.data(), &AssistantBlockViewModel::textChanged);

        answer.SetText(answer.Text() + QStringLiteral("l\nSELECT COUNT(*)"));
        answer.SetText(answer.Text() + QStringLiteral(" FROM dbo.Orders;\n"));
        answer.SetText(answer.Text() + QStringLiteral("```\n"));
        QCOMPARE(Texts(answer), (QStringList{QStringLiteral("prose: This counts the orders:"),
                                             QStringLiteral("code[sql]: SELECT COUNT(*) FROM dbo.Orders;")}));
        QCOMPARE(BlockAt(answer, 0), prose.data());
        QCOMPARE(BlockAt(answer, 1), code.data());
        QCOMPARE(proseText.count(), 0);
        QCOMPARE(codeText.count(), 3);
    }

    void blocksShrinkInPlace()
    {
        AssistantMessageViewModel answer(false, QStringLiteral("One.\n```\nx\n```\nTwo."));
        QCOMPARE(answer.Blocks()->Count(), 3);
        const QPointer<AssistantBlockViewModel> first = BlockAt(answer, 0);
        const QPointer<AssistantBlockViewModel> second = BlockAt(answer, 1);
        QSignalSpy removed(answer.Blocks(), &QAbstractItemModel::rowsRemoved);

        answer.SetText(QStringLiteral("Only this."));
        QCOMPARE(Texts(answer), QStringList{QStringLiteral("prose: Only this.")});
        QCOMPARE(BlockAt(answer, 0), first.data());
        QCOMPARE(removed.count(), 2);
        QTRY_VERIFY(second.isNull());

        answer.SetText(QString());
        QCOMPARE(answer.Blocks()->Count(), 0);
    }

    void updateAnnouncesIsCodeAlwaysAndTheRestOnChange()
    {
        AssistantBlockViewModel block({false, QString(), QStringLiteral("a")});
        QSignalSpy isCode(&block, &AssistantBlockViewModel::isCodeChanged);
        QSignalSpy language(&block, &AssistantBlockViewModel::languageChanged);
        QSignalSpy text(&block, &AssistantBlockViewModel::textChanged);

        block.Update({false, QString(), QStringLiteral("a")});
        QCOMPARE(isCode.count(), 1);
        QCOMPARE(language.count(), 0);
        QCOMPARE(text.count(), 0);

        block.Update({true, QStringLiteral("sql"), QStringLiteral("b")});
        QCOMPARE(isCode.count(), 2);
        QCOMPARE(language.count(), 1);
        QCOMPARE(text.count(), 1);
        QVERIFY(block.IsCode());
        QCOMPARE(block.Language(), QStringLiteral("sql"));

        block.SetIsCode(false);
        QCOMPARE(isCode.count(), 2);
    }

    void blockSpansForInlineCode()
    {
        AssistantBlockViewModel block({false, QString(), QStringLiteral("Read `dbo.T` now")});
        const QVariantList spans = block.Spans();
        QCOMPARE(spans.size(), 3);
        QCOMPARE(spans.at(1).toMap().value(QStringLiteral("isCode")).toBool(), true);
        QCOMPARE(spans.at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("dbo.T"));
        QCOMPARE(spans.at(2).toMap().value(QStringLiteral("isCode")).toBool(), false);
    }

    void kindsAndCopy()
    {
        QList<AssistantImageViewModel *> images;
        for (int i = 0; i < 3; ++i)
            images.append(new AssistantImageViewModel({QStringLiteral("image/png"), QStringLiteral("AAAA")},
                                                      QByteArray(3, 'x'), this));
        AssistantMessageViewModel question(true, QStringLiteral("What is this?"), images);
        QVERIFY(question.IsUser());
        QVERIFY(!question.IsAnswer());
        QVERIFY(!question.IsAction());
        QCOMPARE(question.Who(), QStringLiteral("You"));
        QVERIFY(question.HasImages());
        QCOMPARE(question.Images(), images);
        QCOMPARE(question.ImageObjects().size(), 3);
        QVERIFY(!question.CanCopy());
        QCOMPARE(question.Arguments(), QString());
        QVERIFY(!question.Script());

        AssistantMessageViewModel answer(false, QString());
        QVERIFY(answer.IsAnswer());
        QCOMPARE(answer.Who(), QStringLiteral("Assistant"));
        QVERIFY(!answer.HasImages());
        QVERIFY(!answer.CanCopy());
        QSignalSpy canCopy(&answer, &AssistantMessageViewModel::canCopyChanged);
        answer.SetText(QStringLiteral("Yes."));
        QVERIFY(answer.CanCopy());
        QCOMPARE(canCopy.count(), 1);

        AssistantMessageViewModel action(Call(QStringLiteral("read_script")), QStringLiteral("Let me look."));
        QVERIFY(action.IsAction());
        QVERIFY(!action.IsAnswer());
        QCOMPARE(action.Who(), QStringLiteral("Action: read_script"));
        QCOMPARE(action.Text(), QStringLiteral("Let me look."));
        QVERIFY(!action.CanCopy());
        QSignalSpy actionCopy(&action, &AssistantMessageViewModel::canCopyChanged);
        QSignalSpy result(&action, &AssistantMessageViewModel::resultChanged);
        action.SetResult(QString());
        QVERIFY(!action.CanCopy());
        action.SetResult(QStringLiteral("SELECT 1;"));
        QVERIFY(action.CanCopy());
        action.SetResult(QStringLiteral("SELECT 1;"));
        QCOMPARE(result.count(), 2);
        QCOMPARE(actionCopy.count(), 2);
    }

    void actionShowsItsArgumentsAndScript()
    {
        AssistantMessageViewModel action(
            Call(QStringLiteral("write_script"), QStringLiteral(R"({"name":"fix","text":"UPDATE dbo.T SET A = 1;"})")),
            QString());
        QCOMPARE(action.Arguments(), QStringLiteral("name: fix\ntext: UPDATE dbo.T SET A = 1;"));
        QCOMPARE(action.Script(), std::optional<QString>(QStringLiteral("UPDATE dbo.T SET A = 1;")));
        QVERIFY(action.CanCopyScript());

        AssistantMessageViewModel noScript(Call(QStringLiteral("set_options"), QStringLiteral(R"({"atATime":4})")),
                                           QString());
        QCOMPARE(noScript.Arguments(), QStringLiteral("atATime: 4"));
        QVERIFY(!noScript.CanCopyScript());
    }

    void runDecidesOnceAndResumesLater()
    {
        AssistantMessageViewModel action(Call(QStringLiteral("run_script")), QString());
        QSignalSpy pending(&action, &AssistantMessageViewModel::isPendingChanged);
        bool resumedInsideClick = false;
        bool clicking = false;
        QTimer::singleShot(0, &action, [&] {
            QVERIFY(action.IsPending());
            clicking = true;
            action.Run();
            action.Run();
            action.Skip();
            clicking = false;
        });
        auto wait = [&]() -> QCoro::Task<AssistantDecision> {
            AssistantDecision decision = co_await action.DecisionAsync({});
            resumedInsideClick = clicking;
            co_return decision;
        };
        const AssistantDecision decision = awaitTask(wait());
        QCOMPARE(decision, (AssistantDecision{true, QString()}));
        QVERIFY(!resumedInsideClick);
        QVERIFY(!action.IsPending());
        QCOMPARE(pending.count(), 2);
    }

    void skipWithWords()
    {
        AssistantMessageViewModel action(Call(QStringLiteral("run_script")), QString());
        QTimer::singleShot(0, &action, [&] { action.Decide(false, QStringLiteral("  not on production \n")); });
        QCOMPARE(awaitTask(action.DecisionAsync({})), (AssistantDecision{false, QStringLiteral("not on production")}));

        // A decision made before anyone waits is there at once.
        AssistantMessageViewModel early(Call(QStringLiteral("run_script")), QString());
        early.Skip();
        QCOMPARE(awaitTask(early.DecisionAsync({})), (AssistantDecision{false, QString()}));
        QVERIFY(!early.IsPending());
    }

    void cancelledWaitLeavesTheDecisionOpen()
    {
        AssistantMessageViewModel action(Call(QStringLiteral("run_script")), QString());
        std::stop_source stop;
        QTimer::singleShot(0, &action, [&] {
            QVERIFY(action.IsPending());
            stop.request_stop();
        });
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::OperationCanceledException, awaitTask(action.DecisionAsync(stop.get_token())));
        QVERIFY(!action.IsPending());
        QVERIFY(!action.IsDecided());

        // Already cancelled: fails without waiting.
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::OperationCanceledException, awaitTask(action.DecisionAsync(stop.get_token())));

        action.Run();
        QVERIFY(action.IsDecided());
        QCoreApplication::processEvents();
    }
};

TARNWELL_TEST_MAIN(AssistantMessageViewModelTest)
#include "AssistantMessageViewModelTest.moc"
