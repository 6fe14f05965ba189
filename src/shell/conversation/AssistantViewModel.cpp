#include "shell/conversation/AssistantViewModel.h"

#include "assistant/AssistantException.h"
#include "assistant/AssistantImages.h"
#include "assistant/AssistantList.h"
#include "assistant/AssistantSettings.h"
#include "core/Errors.h"
#include "shell/errors/ErrorText.h"
#include "shell/tasks/DetachedTask.h"

#include <exception>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

using Assistant::AssistantAction;
using Assistant::AssistantCall;
using Assistant::AssistantException;
using Assistant::AssistantImage;
using Assistant::AssistantListOf;
using Assistant::AssistantMessage;
using Assistant::AssistantReply;
using Assistant::AssistantRequest;
using Assistant::AssistantRole;
using Assistant::AssistantSettings;
using Assistant::ItemsOf;

namespace {

// A chunk of the reply's text as it arrives; the callback's task is complete at once.
QCoro::Task<void> AppendChunk(QPointer<AssistantMessageViewModel> answer, QString chunk)
{
    if (answer)
        answer->SetText(answer->Text() + chunk);
    co_return;
}

// The text the error line shows for what ended a question or an action.
QString FailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AssistantException &error) {
        return error.message();
    } catch (...) {
        return Errors::ErrorText::Short(std::current_exception());
    }
}

bool IsCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Core::OperationCanceledException &) {
        return true;
    } catch (...) {
        return false;
    }
}

AssistantMessage Turn(AssistantRole role, const QString &text)
{
    AssistantMessage message;
    message.Role = role;
    message.Text = text;
    return message;
}

AssistantMessage ActionEntry(const AssistantMessageViewModel &action)
{
    AssistantMessage message = Turn(AssistantRole::Action, action.Text());
    message.CallId = action.Call()->Id;
    message.Action = action.Call()->Name;
    message.Arguments = action.Call()->Arguments;
    // A thinking model's reasoning goes back with the calls it led to.
    message.Thoughts = action.Call()->Thoughts;
    return message;
}

AssistantMessage ResultEntry(const AssistantMessageViewModel &action)
{
    AssistantMessage message = Turn(AssistantRole::Result, action.ResultText());
    message.CallId = action.Call()->Id;
    return message;
}

}

AssistantViewModel::AssistantViewModel(const Assistant::AssistantService &service, AssistantContextProvider context,
                                       CopyFunction copy, std::optional<AssistantActions> actions, QObject *parent)
    : AssistantConversation(parent)
    , m_service(service)
    , m_context(std::move(context))
    , m_actions(std::move(actions))
    , m_copy(std::move(copy))
    , m_messages(new ObservableCollection(this))
    , m_attached(new ObservableCollection(this))
{
    Refresh();
}

void AssistantViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &AssistantConversation::errorChanged);
}

void AssistantViewModel::SetInput(const QString &input)
{
    if (SetProperty(m_input, input, &AssistantConversation::inputChanged))
        RequeryCommands();
}

void AssistantViewModel::SetBusy(bool busy)
{
    if (SetProperty(m_isBusy, busy, &AssistantConversation::isBusyChanged))
        RequeryCommands();
}

void AssistantViewModel::SetPending(AssistantMessageViewModel *message)
{
    if (m_pending == message)
        return;
    m_pending = message;
    emit pendingChanged();
    RequeryCommands();
}

bool AssistantViewModel::CanAsk() const
{
    return !m_isBusy && (!m_input.trimmed().isEmpty() || !m_attached->IsEmpty());
}

bool AssistantViewModel::CanSend() const
{
    if (m_pending)
        return !m_input.trimmed().isEmpty();
    return CanAsk() && !m_asking;
}

bool AssistantViewModel::CanAskCancel() const
{
    return m_asking && !m_cancelRequested;
}

bool AssistantViewModel::CanClear() const
{
    return !m_isBusy && !m_messages->IsEmpty();
}

void AssistantViewModel::RequeryCommands()
{
    const auto announce = [this](bool &last, bool now, auto changed) {
        if (last == now)
            return;
        last = now;
        (this->*changed)();
    };
    announce(m_canAsk, CanAsk(), &AssistantViewModel::canAskChanged);
    announce(m_canSend, CanSend(), &AssistantConversation::canSendChanged);
    announce(m_canAskCancel, CanAskCancel(), &AssistantConversation::canAskCancelChanged);
    announce(m_canClear, CanClear(), &AssistantConversation::canClearChanged);
}

void AssistantViewModel::Refresh()
{
    std::optional<AssistantSettings> settings;
    try {
        settings = m_service.Store().Load();
    } catch (const Core::Exception &error) {
        // An unreadable settings file leaves the assistant not set up, with the reason
        // on the error line, rather than failing whoever asked.
        SetError(Errors::ErrorText::Short(error));
    }
    const bool setUp = settings && m_service.Secrets().Has(settings->Provider);
    SetProperty(m_isSetUp, setUp, &AssistantConversation::isSetUpChanged);
    const QString uses =
        settings ? AssistantSettings::NameOf(settings->Provider) + QStringLiteral(", ") + settings->Model : QString();
    SetProperty(m_using, uses, &AssistantConversation::usingChanged);
}

bool AssistantViewModel::AddImage(const QString &mediaType, const QByteArray &bytes)
{
    const AssistantImage image{mediaType, QString::fromLatin1(bytes.toBase64())};
    QList<AssistantImage> images;
    for (AssistantImageViewModel *attached : m_attached->ItemsAs<AssistantImageViewModel>())
        images.append(attached->Image());
    images.append(image);
    try {
        Assistant::AssistantImages::Check(images);
    } catch (const AssistantException &error) {
        SetError(error.message());
        return false;
    }
    m_attached->Append(new AssistantImageViewModel(image, bytes, this));
    SetError(std::nullopt);
    AttachedChanged();
    return true;
}

bool AssistantViewModel::CheckImageSize(qint64 bytes)
{
    try {
        Assistant::AssistantImages::CheckSize(bytes);
    } catch (const AssistantException &error) {
        SetError(error.message());
        return false;
    }
    return true;
}

void AssistantViewModel::RemoveImage(QObject *image)
{
    if (!image)
        return;
    if (m_attached->Remove(image))
        image->deleteLater();
    AttachedChanged();
}

void AssistantViewModel::AttachedChanged()
{
    emit hasAttachedChanged();
    RequeryCommands();
}

void AssistantViewModel::Send()
{
    if (!CanSend())
        return;
    if (m_pending) {
        const QString words = m_input.trimmed();
        SetInput(QString());
        m_pending->Decide(false, words);
        return;
    }
    Tasks::DetachedTask::Start(AskCommandAsync());
}

void AssistantViewModel::AskCancel()
{
    if (!CanAskCancel())
        return;
    m_cancelRequested = true;
    RequeryCommands();
    m_stop->request_stop();
}

void AssistantViewModel::Clear()
{
    if (!CanClear())
        return;
    for (QObject *item : m_messages->Clear()) {
        auto *message = qobject_cast<AssistantMessageViewModel *>(item);
        for (AssistantImageViewModel *image : message->Images())
            image->deleteLater();
        message->deleteLater();
    }
    SetError(std::nullopt);
    emit isEmptyChanged();
    RequeryCommands();
}

void AssistantViewModel::Copy(QObject *item)
{
    const auto *message = qobject_cast<const AssistantMessageViewModel *>(item);
    if (!message || !m_copy)
        return;
    const QString text = message->IsAction() ? message->ResultText() : message->Text();
    if (!text.isEmpty())
        m_copy(text);
}

void AssistantViewModel::CopyText(const QString &text)
{
    if (m_copy && !text.isEmpty())
        m_copy(text);
}

QCoro::Task<void> AssistantViewModel::AskCommandAsync()
{
    if (m_asking || !CanAsk())
        co_return;
    std::stop_source stop;
    m_stop = stop;
    m_asking = true;
    m_cancelRequested = false;
    RequeryCommands();

    QPointer<AssistantViewModel> self(this);
    std::exception_ptr failure;
    try {
        co_await AskAsync(stop.get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_asking = false;
        m_stop.reset();
        RequeryCommands();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AssistantViewModel::AskAsync(std::stop_token token)
{
    const QList<AssistantImageViewModel *> snapshot = m_attached->ItemsAs<AssistantImageViewModel>();
    QString question = m_input.trimmed();
    if (question.isEmpty() && !snapshot.isEmpty())
        question = ImageQuestion.toString();
    QList<AssistantMessage> history = History();
    auto *user = new AssistantMessageViewModel(true, question, snapshot, this);
    m_attached->Clear();
    AttachedChanged();
    auto *answer = new AssistantMessageViewModel(false, QString(), {}, this);
    m_messages->Append(user);
    m_messages->Append(answer);
    emit isEmptyChanged();
    SetInput(QString());
    SetError(std::nullopt);
    SetBusy(true);
    QList<AssistantMessageViewModel *> added{user, answer};

    QList<AssistantImage> images;
    for (AssistantImageViewModel *image : snapshot)
        images.append(image->Image());
    const Assistant::IAssistantProvider::TextCallback onText = [answer = QPointer(answer)](QString chunk) {
        return AppendChunk(answer, std::move(chunk));
    };

    QPointer<AssistantViewModel> self(this);
    std::exception_ptr failure;
    try {
        QString task = question;
        for (int round = 0;; ++round) {
            AssistantRequest request;
            if (m_context)
                request.Context = m_context();
            // Each round sees the history as it stands then; the record's lists are
            // never changed once made.
            request.History = AssistantListOf(history);
            request.Task = task;
            if (m_actions)
                request.Actions = m_actions->Offered;
            if (round == 0)
                request.Images = AssistantListOf(images);

            const AssistantReply reply = co_await m_service.AskAsync(std::move(request), onText, token);
            if (!self)
                co_return;
            if (!reply.NeedsActions()) {
                answer->SetText(reply.Text);
                if (reply.Refused)
                    answer->SetNote(reply.Model + QStringLiteral(" would not answer this."));
                else if (reply.WasCut())
                    answer->SetNote(QStringLiteral("Cut short at the model's limit. Ask for the rest."));
                else
                    answer->SetNote(std::nullopt);
                break;
            }
            if (round == MaxActionRounds)
                throw AssistantException(QStringLiteral("The assistant asked for ") +
                                         QString::number(MaxActionRounds + 1) +
                                         QStringLiteral(" rounds of actions without answering. Ask again, more narrowly."));
            if (round == 0)
                history.append(Turn(AssistantRole::User, question));
            m_messages->Remove(answer);

            const QList<AssistantCall> &calls = ItemsOf(reply.Calls);
            for (const AssistantCall &call : calls) {
                // Only the first round's first action carries the words the model wrote
                // before its actions.
                const QString lead = round == 0 && call == calls.first() ? reply.Text : QString();
                auto *action = new AssistantMessageViewModel(call, lead, this);
                m_messages->Append(action);
                added.append(action);
                co_await RunAsync(action, token);
                if (!self)
                    co_return;
                history.append(ActionEntry(*action));
                history.append(ResultEntry(*action));
            }
            answer->SetText(QString());
            m_messages->Append(answer);
            task.clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        Undo(added, question, snapshot);
        SetError(IsCancellation(failure) ? StoppedText.toString() : FailureText(failure));
    }
    SetBusy(false);
}

QCoro::Task<void> AssistantViewModel::RunAsync(AssistantMessageViewModel *message, std::stop_token token)
{
    const AssistantCall call = *message->Call();
    const AssistantAction *action = nullptr;
    if (m_actions && m_actions->Run) {
        for (const AssistantAction &offered : ItemsOf(m_actions->Offered)) {
            if (offered.Name == call.Name) {
                action = &offered;
                break;
            }
        }
    }
    if (!action) {
        message->SetResult(QStringLiteral("There is no action called ") + call.Name + QStringLiteral("."));
        co_return;
    }

    QPointer<AssistantViewModel> self(this);
    if (action->Changes) {
        SetPending(message);
        std::exception_ptr stopped;
        AssistantDecision decision;
        try {
            decision = co_await message->DecisionAsync(token);
        } catch (...) {
            stopped = std::current_exception();
        }
        if (!self)
            co_return;
        SetPending(nullptr);
        if (stopped)
            std::rethrow_exception(stopped);
        if (!decision.Run) {
            if (!decision.Words.isEmpty()) {
                message->SetResult(QStringLiteral("The user did not run this and said: ") + decision.Words);
                message->SetNote(QStringLiteral("Skipped. You said: ") + decision.Words);
            } else {
                message->SetResult(QStringLiteral("The user said no, so this did not run."));
                message->SetNote(QStringLiteral("Skipped."));
            }
            co_return;
        }
    }

    QString result;
    std::exception_ptr failure;
    try {
        result = co_await m_actions->Run(call, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        message->SetResult(result);
        co_return;
    }
    // A stop ends the question; any other failure is the action's result, for the model.
    if (IsCancellation(failure))
        std::rethrow_exception(failure);
    message->SetResult(QStringLiteral("The action failed: ") + FailureText(failure));
    message->SetNote(QStringLiteral("Failed."));
}

QList<AssistantMessage> AssistantViewModel::History() const
{
    QList<AssistantMessage> history;
    for (AssistantMessageViewModel *message : m_messages->ItemsAs<AssistantMessageViewModel>()) {
        if (message->IsAction()) {
            history.append(ActionEntry(*message));
            history.append(ResultEntry(*message));
        } else if (!message->Text().isEmpty()) {
            history.append(Turn(message->IsUser() ? AssistantRole::User : AssistantRole::Assistant, message->Text()));
        }
    }
    return history;
}

void AssistantViewModel::Undo(const QList<AssistantMessageViewModel *> &added, const QString &question,
                              const QList<AssistantImageViewModel *> &images)
{
    for (AssistantMessageViewModel *message : added)
        m_messages->Remove(message);
    SetPending(nullptr);
    emit isEmptyChanged();
    SetInput(question);
    for (AssistantImageViewModel *image : images)
        m_attached->Append(image);
    AttachedChanged();
    // The messages never show again; a view may still hold them until it drops the rows.
    for (AssistantMessageViewModel *message : added)
        message->deleteLater();
}

}
