#pragma once

#include "assistant/AssistantMessage.h"
#include "assistant/AssistantService.h"
#include "shell/assistant/AssistantConversation.h"
#include "shell/conversation/AssistantActions.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/AssistantMessageViewModel.h"
#include "shell/conversation/ObservableCollection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <optional>
#include <stop_token>

namespace Tarnwell::Desktop::ViewModels {

// The conversation behind the assistant panel: the messages on screen, the question
// box, the images waiting for the next question, the busy state and the error line.
//
// A question is asked in rounds: while the model's reply asks for actions, each runs
// through the tool's run function (one marked as changing something only after the
// user's Run), the results go back and the model is asked again, for at most seven
// rounds of actions. A question that fails or is stopped is taken back whole: its
// messages leave the conversation, and its text and images return to the box; actions
// that already ran keep their effect in the tool.
//
// The commands are the invokable methods with their can-run properties: Send (which
// asks, or answers a pending action with the words in the box), AskCancel, Clear,
// RemoveImage, Copy and CopyText. Everything runs on the UI thread.
class AssistantViewModel : public Tarnwell::Desktop::ViewModels::AssistantConversation
{
    Q_OBJECT
    // The action message that waits for the user's Run or Skip, or null.
    Q_PROPERTY(QObject *pending READ PendingObject NOTIFY pendingChanged)
    // A question could be asked now.
    Q_PROPERTY(bool canAsk READ CanAsk NOTIFY canAskChanged)

public:
    // Rounds of actions one question may run; a reply asking for more fails it.
    static constexpr int MaxActionRounds = 7;
    // The question of a blank box with images attached.
    static constexpr QStringView ImageQuestion = u"What does this show?";
    static constexpr QStringView StoppedText = u"Stopped.";

    // The service must outlive the view model. No actions: the model is offered none,
    // and a call it makes anyway is answered as unknown.
    AssistantViewModel(const Assistant::AssistantService &service, AssistantContextProvider context,
                       CopyFunction copy = {}, std::optional<AssistantActions> actions = std::nullopt,
                       QObject *parent = nullptr);

    const Assistant::AssistantService &Service() const noexcept { return m_service; }
    const std::optional<AssistantActions> &Actions() const noexcept { return m_actions; }

    QString Using() const override { return m_using; }
    bool IsSetUp() const override { return m_isSetUp; }
    bool IsEmpty() const override { return m_messages->IsEmpty(); }
    // One AssistantMessageViewModel per row.
    ObservableCollection *Messages() const override { return m_messages; }
    std::optional<QString> Error() const override { return m_error; }
    void SetError(std::optional<QString> error) override;
    // One AssistantImageViewModel per row.
    ObservableCollection *Attached() const override { return m_attached; }
    bool HasAttached() const override { return !m_attached->IsEmpty(); }
    QString Input() const override { return m_input; }
    void SetInput(const QString &input) override;
    bool IsBusy() const override { return m_isBusy; }
    AssistantMessageViewModel *Pending() const noexcept { return m_pending; }
    QObject *PendingObject() const noexcept { return m_pending; }

    // Not busy, and the box holds more than blanks or an image is attached.
    bool CanAsk() const;
    // While an action waits: the box holds words. Otherwise a question can start.
    bool CanSend() const override;
    // A question runs and has not been asked to stop.
    bool CanAskCancel() const override;
    bool CanClear() const override;

    void Send() override;
    void AskCancel() override;
    // Empties the conversation and the error line; the box and the images stay. Refused
    // while a question runs.
    void Clear() override;
    // Reads the saved settings and whether their provider's key is saved.
    void Refresh() override;

    bool AddImage(const QString &mediaType, const QByteArray &bytes) override;
    bool CheckImageSize(qint64 bytes) override;
    void RemoveImage(QObject *image) override;

    CopyFunction CopyHook() const override { return m_copy; }
    void SetCopyHook(CopyFunction copy) override { m_copy = std::move(copy); }
    // A question's or answer's text, an action's result; nothing when empty.
    void Copy(QObject *message) override;
    void CopyText(const QString &text) override;

    // The ask command: asks the question in the box, completing when it has ended in
    // any way; nothing when a question cannot start now. Send starts it on its own.
    QCoro::Task<void> AskCommandAsync();

signals:
    void pendingChanged();
    void canAskChanged();

private:
    QCoro::Task<void> AskAsync(std::stop_token token);
    QCoro::Task<void> RunAsync(AssistantMessageViewModel *message, std::stop_token token);
    // The conversation on screen as the model's history.
    QList<Assistant::AssistantMessage> History() const;
    void Undo(const QList<AssistantMessageViewModel *> &added, const QString &question,
              const QList<AssistantImageViewModel *> &images);
    void AttachedChanged();
    void SetBusy(bool busy);
    void SetPending(AssistantMessageViewModel *message);
    // Announces every can-run flag whose value changed.
    void RequeryCommands();

    const Assistant::AssistantService &m_service;
    const AssistantContextProvider m_context;
    const std::optional<AssistantActions> m_actions;
    CopyFunction m_copy;
    ObservableCollection *m_messages;
    ObservableCollection *m_attached;
    QString m_input;
    QString m_using;
    bool m_isSetUp = false;
    QPointer<AssistantMessageViewModel> m_pending;
    std::optional<QString> m_error;
    bool m_isBusy = false;

    // The running ask command and its stop.
    bool m_asking = false;
    bool m_cancelRequested = false;
    std::optional<std::stop_source> m_stop;

    // The can-run flags as last announced.
    bool m_canAsk = false;
    bool m_canSend = false;
    bool m_canAskCancel = false;
    bool m_canClear = false;
};

}
