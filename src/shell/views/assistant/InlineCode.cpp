#include "shell/views/assistant/InlineCode.h"

#include "shell/conversation/AssistantBlocks.h"

#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace Tarnwell::Desktop::Views {

using ViewModels::AssistantBlocks;
using ViewModels::AssistantSpan;

InlineCode::InlineCode(QObject *textBlock)
    : QObject(textBlock)
    , m_textBlock(textBlock)
{
}

InlineCode *InlineCode::qmlAttachedProperties(QObject *object)
{
    return new InlineCode(object);
}

void InlineCode::SetText(const QVariant &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Refresh();
    emit textChanged();
}

void InlineCode::SetBackground(const QColor &background)
{
    if (m_background == background)
        return;
    m_background = background;
    Refresh();
    emit backgroundChanged();
}

void InlineCode::Refresh()
{
    const QString text = m_text.typeId() == QMetaType::QString ? m_text.toString() : QString();
    Show(m_textBlock, text, m_background);
}

void InlineCode::Show(QObject *textBlock, const QString &text, const QColor &codeBackground)
{
    if (!textBlock)
        return;
    const QList<AssistantSpan> spans = AssistantBlocks::Spans(text);
    const bool hasCode = std::any_of(spans.begin(), spans.end(), [](const AssistantSpan &span) { return span.IsCode; });
    auto *handle = textBlock->property("textDocument").value<QQuickTextDocument *>();
    QTextDocument *document = handle ? handle->textDocument() : nullptr;
    if (!hasCode || !document) {
        textBlock->setProperty("text", text);
        return;
    }
    QTextCharFormat code;
    code.setFontFamilies(FontFamilies);
    if (codeBackground.isValid())
        code.setBackground(codeBackground);
    document->clear();
    QTextCursor cursor(document);
    for (const AssistantSpan &span : spans)
        cursor.insertText(span.Text, span.IsCode ? code : QTextCharFormat());
}

}
