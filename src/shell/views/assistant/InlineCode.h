#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Tarnwell::Desktop::Views {

// Shows prose with the spans between backticks as inline code, on a read-only text
// edit: `InlineCode.text: block.text`. The pieces go into the text's document as plain
// text with character formats, never as markup, so nothing a model writes is read as
// HTML: no link, picture or fetch can come of it. Code spans take the monospace fonts
// and the given background (the theme's, bound by the view).
class InlineCode : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("InlineCode is an attached property of a text edit.")
    QML_ATTACHED(Tarnwell::Desktop::Views::InlineCode)
    // The prose to show; a value that is not a string shows as the empty text.
    Q_PROPERTY(QVariant text READ Text WRITE SetText NOTIFY textChanged)
    Q_PROPERTY(QColor background READ Background WRITE SetBackground NOTIFY backgroundChanged)

public:
    static inline const QStringList FontFamilies{QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"),
                                                 QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"),
                                                 QStringLiteral("monospace")};

    explicit InlineCode(QObject *textBlock);
    static InlineCode *qmlAttachedProperties(QObject *object);

    const QVariant &Text() const noexcept { return m_text; }
    void SetText(const QVariant &text);
    const QColor &Background() const noexcept { return m_background; }
    void SetBackground(const QColor &background);

    // Replaces what the text edit shows with the text, its code spans formatted.
    static void Show(QObject *textBlock, const QString &text, const QColor &codeBackground);

signals:
    void textChanged();
    void backgroundChanged();

private:
    void Refresh();

    QObject *m_textBlock;
    QVariant m_text;
    QColor m_background;
};

}
