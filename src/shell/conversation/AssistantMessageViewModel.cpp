#include "shell/conversation/AssistantMessageViewModel.h"

#include "shell/conversation/AssistantBlockViewModel.h"
#include "shell/conversation/AssistantBlocks.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

AssistantMessageViewModel::AssistantMessageViewModel(bool isUser, std::optional<Assistant::AssistantCall> call,
                                                     QObject *parent)
    : ViewModelBase(parent)
    , m_isUser(isUser)
    , m_call(std::move(call))
    , m_blocks(new ObservableCollection(this))
    , m_decision(this)
{
    if (m_call) {
        m_arguments = AssistantBlocks::ArgumentLines(m_call->Arguments);
        m_script = AssistantBlocks::ScriptOf(m_call->Arguments);
    }
}

AssistantMessageViewModel::AssistantMessageViewModel(bool isUser, const QString &text,
                                                     QList<AssistantImageViewModel *> images, QObject *parent)
    : AssistantMessageViewModel(isUser, std::nullopt, parent)
{
    SetText(text);
    m_images = std::move(images);
}

AssistantMessageViewModel::AssistantMessageViewModel(Assistant::AssistantCall call, const QString &text,
                                                     QObject *parent)
    : AssistantMessageViewModel(false, std::move(call), parent)
{
    SetText(text);
}

QString AssistantMessageViewModel::Who() const
{
    if (m_isUser)
        return QStringLiteral("You");
    if (!m_call)
        return QStringLiteral("Assistant");
    return QStringLiteral("Action: ") + m_call->Name;
}

QVariantList AssistantMessageViewModel::ImageObjects() const
{
    QVariantList images;
    images.reserve(m_images.size());
    for (AssistantImageViewModel *image : m_images)
        images.append(QVariant::fromValue<QObject *>(image));
    return images;
}

void AssistantMessageViewModel::SetText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    OnTextChanged(m_text);
    emit textChanged();
}

void AssistantMessageViewModel::OnTextChanged(const QString &text)
{
    emit canCopyChanged();
    const QList<AssistantBlock> blocks = AssistantBlocks::Split(text);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < m_blocks->Count())
            m_blocks->At<AssistantBlockViewModel>(static_cast<int>(i))->Update(blocks.at(i));
        else
            m_blocks->Append(new AssistantBlockViewModel(blocks.at(i), this));
    }
    while (m_blocks->Count() > blocks.size()) {
        QObject *last = m_blocks->at(m_blocks->Count() - 1);
        m_blocks->RemoveLast();
        // A view may still hold the block until it has dropped the row.
        last->deleteLater();
    }
}

void AssistantMessageViewModel::SetResult(std::optional<QString> result)
{
    if (SetProperty(m_result, std::move(result), &AssistantMessageViewModel::resultChanged))
        emit canCopyChanged();
}

void AssistantMessageViewModel::SetNote(std::optional<QString> note)
{
    SetProperty(m_note, std::move(note), &AssistantMessageViewModel::noteChanged);
}

bool AssistantMessageViewModel::CanCopy() const
{
    if (m_call)
        return m_result && !m_result->isEmpty();
    return !m_isUser && !m_text.isEmpty();
}

void AssistantMessageViewModel::SetIsPending(bool pending)
{
    SetProperty(m_isPending, pending, &AssistantMessageViewModel::isPendingChanged);
}

QCoro::Task<AssistantDecision> AssistantMessageViewModel::DecisionAsync(std::stop_token token)
{
    SetIsPending(true);
    QPointer<AssistantMessageViewModel> self(this);
    std::exception_ptr failure;
    AssistantDecision decision;
    try {
        decision = co_await m_decision.Wait(std::move(token));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        SetIsPending(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return decision;
}

void AssistantMessageViewModel::Decide(bool run, const QString &words)
{
    m_decision.Complete({run, words.trimmed()});
}

void AssistantMessageViewModel::Run()
{
    Decide(true, QString());
}

void AssistantMessageViewModel::Skip()
{
    Decide(false, QString());
}

}
