#include "shell/conversation/AssistantBlockViewModel.h"

#include <QVariantMap>

namespace Tarnwell::Desktop::ViewModels {

AssistantBlockViewModel::AssistantBlockViewModel(const AssistantBlock &block, QObject *parent)
    : ViewModelBase(parent)
    , m_isCode(block.IsCode)
    , m_language(block.Language)
    , m_text(block.Text)
{
}

void AssistantBlockViewModel::SetLanguage(const QString &language)
{
    SetProperty(m_language, language, &AssistantBlockViewModel::languageChanged);
}

void AssistantBlockViewModel::SetText(const QString &text)
{
    SetProperty(m_text, text, &AssistantBlockViewModel::textChanged);
}

QVariantList AssistantBlockViewModel::Spans() const
{
    QVariantList spans;
    for (const AssistantSpan &span : AssistantBlocks::Spans(m_text))
        spans.append(QVariantMap{{QStringLiteral("isCode"), span.IsCode}, {QStringLiteral("text"), span.Text}});
    return spans;
}

void AssistantBlockViewModel::Update(const AssistantBlock &block)
{
    SetIsCode(block.IsCode);
    emit isCodeChanged();
    SetLanguage(block.Language);
    SetText(block.Text);
}

}
