#pragma once

#include "shell/conversation/AssistantBlocks.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QString>
#include <QVariantList>

namespace Tarnwell::Desktop::ViewModels {

// One prose or code block of a message on screen. A message reuses its blocks by
// position as its text grows, so Update changes a block in place.
class AssistantBlockViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool isCode READ IsCode NOTIFY isCodeChanged)
    Q_PROPERTY(QString language READ Language NOTIFY languageChanged)
    Q_PROPERTY(QString text READ Text NOTIFY textChanged)
    // The prose cut into plain and code spans, each a map with "isCode" and "text", for
    // the view that shows inline code.
    Q_PROPERTY(QVariantList spans READ Spans NOTIFY textChanged)

public:
    explicit AssistantBlockViewModel(const AssistantBlock &block, QObject *parent = nullptr);

    bool IsCode() const noexcept { return m_isCode; }
    // Does not announce the change by itself; Update does.
    void SetIsCode(bool isCode) noexcept { m_isCode = isCode; }
    const QString &Language() const noexcept { return m_language; }
    void SetLanguage(const QString &language);
    const QString &Text() const noexcept { return m_text; }
    void SetText(const QString &text);
    QVariantList Spans() const;

    // Takes the block's values: isCode is always announced, the language and the text
    // only when they change.
    void Update(const AssistantBlock &block);

signals:
    void isCodeChanged();
    void languageChanged();
    void textChanged();

private:
    bool m_isCode = false;
    QString m_language;
    QString m_text;
};

}
