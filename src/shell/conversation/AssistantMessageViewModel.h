#pragma once

#include "assistant/AssistantCall.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/ObservableCollection.h"
#include "shell/conversation/OneShotCompletion.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariant>
#include <QString>

#include <optional>
#include <stop_token>

namespace Tarnwell::Desktop::ViewModels {

// The user's answer to an action that waits for Run or Skip: whether to run it, and
// what the user said instead (trimmed; empty when nothing).
struct AssistantDecision
{
    bool Run = false;
    QString Words;

    friend bool operator==(const AssistantDecision &, const AssistantDecision &) = default;
};

// One entry of the conversation: the user's question with its images, the assistant's
// answer, or an action the model asked for with its arguments, its script, the user's
// Run or Skip, and its result and note. The text is shown as prose and code blocks,
// rebuilt in place on every change, so a streaming answer only touches its last block
// and the blocks it adds.
class AssistantMessageViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool isUser READ IsUser CONSTANT)
    Q_PROPERTY(bool isAnswer READ IsAnswer CONSTANT)
    Q_PROPERTY(bool isAction READ IsAction CONSTANT)
    Q_PROPERTY(QString who READ Who CONSTANT)
    // Variants rather than objects: the QML tooling of Qt 6.4 knows no object list.
    Q_PROPERTY(QVariantList images READ ImageObjects CONSTANT)
    Q_PROPERTY(bool hasImages READ HasImages CONSTANT)
    Q_PROPERTY(QString text READ Text NOTIFY textChanged)
    // The blocks of the text, one AssistantBlockViewModel per row.
    Q_PROPERTY(QAbstractItemModel *blocks READ Blocks CONSTANT)
    // An action's result and the remark under a message; empty while there is none.
    Q_PROPERTY(QString result READ ResultText NOTIFY resultChanged)
    Q_PROPERTY(bool hasResult READ HasResult NOTIFY resultChanged)
    Q_PROPERTY(QString note READ NoteText NOTIFY noteChanged)
    Q_PROPERTY(bool hasNote READ HasNote NOTIFY noteChanged)
    // The action waits for the user's Run or Skip.
    Q_PROPERTY(bool isPending READ IsPending NOTIFY isPendingChanged)
    Q_PROPERTY(QString arguments READ Arguments CONSTANT)
    Q_PROPERTY(QString script READ ScriptText CONSTANT)
    Q_PROPERTY(bool canCopyScript READ CanCopyScript CONSTANT)
    Q_PROPERTY(bool canCopy READ CanCopy NOTIFY canCopyChanged)

public:
    // A question (isUser) or an answer, with the images sent with a question.
    AssistantMessageViewModel(bool isUser, const QString &text, QList<AssistantImageViewModel *> images = {},
                              QObject *parent = nullptr);
    // An action the model asked for, with the words the model wrote before it.
    AssistantMessageViewModel(Assistant::AssistantCall call, const QString &text, QObject *parent = nullptr);

    bool IsUser() const noexcept { return m_isUser; }
    const std::optional<Assistant::AssistantCall> &Call() const noexcept { return m_call; }
    bool IsAnswer() const noexcept { return !m_isUser && !m_call; }
    bool IsAction() const noexcept { return m_call.has_value(); }
    QString Who() const;

    const QList<AssistantImageViewModel *> &Images() const noexcept { return m_images; }
    QVariantList ImageObjects() const;
    bool HasImages() const noexcept { return !m_images.isEmpty(); }

    const QString &Text() const noexcept { return m_text; }
    void SetText(const QString &text);
    ObservableCollection *Blocks() const noexcept { return m_blocks; }

    const std::optional<QString> &Result() const noexcept { return m_result; }
    QString ResultText() const { return m_result.value_or(QString()); }
    bool HasResult() const noexcept { return m_result.has_value(); }
    void SetResult(std::optional<QString> result);
    const std::optional<QString> &Note() const noexcept { return m_note; }
    QString NoteText() const { return m_note.value_or(QString()); }
    bool HasNote() const noexcept { return m_note.has_value(); }
    void SetNote(std::optional<QString> note);

    bool IsPending() const noexcept { return m_isPending; }

    // The arguments one "name: value" line per member; empty without a call.
    const QString &Arguments() const noexcept { return m_arguments; }
    // The script the arguments carry, or none.
    const std::optional<QString> &Script() const noexcept { return m_script; }
    QString ScriptText() const { return m_script.value_or(QString()); }
    bool CanCopyScript() const noexcept { return m_script.has_value(); }
    // The user's own questions offer no copy; an action copies its result.
    bool CanCopy() const;

    // Waits for the user's Run or Skip, showing the buttons meanwhile. When the token
    // is cancelled first the task fails with Core::OperationCanceledException, and the
    // decision stays open (a later Run or Skip then changes nothing that matters).
    QCoro::Task<AssistantDecision> DecisionAsync(std::stop_token token);
    // The first decision wins; a waiter resumes from the event loop, after this call.
    void Decide(bool run, const QString &words);
    bool IsDecided() const noexcept { return m_decision.IsComplete(); }

    // The Run and Skip buttons.
    void Run();
    void Skip();
    Q_INVOKABLE void runCommand() { Run(); }
    Q_INVOKABLE void skipCommand() { Skip(); }

signals:
    void textChanged();
    void resultChanged();
    void noteChanged();
    void isPendingChanged();
    void canCopyChanged();

private:
    AssistantMessageViewModel(bool isUser, std::optional<Assistant::AssistantCall> call, QObject *parent);
    void SetIsPending(bool pending);
    // Inside SetText, once the text is stored and before it is announced.
    void OnTextChanged(const QString &text);

    const bool m_isUser;
    const std::optional<Assistant::AssistantCall> m_call;
    QList<AssistantImageViewModel *> m_images;
    QString m_text;
    ObservableCollection *m_blocks;
    std::optional<QString> m_result;
    std::optional<QString> m_note;
    bool m_isPending = false;
    QString m_arguments;
    std::optional<QString> m_script;
    OneShotCompletion<AssistantDecision> m_decision;
};

}
