#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tarnwell::Desktop::ViewModels {

// One block of a message's text: prose (trimmed, no language) or the content of a
// fenced code block (its lines joined with "\n", untrimmed, and the fence's trimmed
// language tag, possibly empty).
struct AssistantBlock
{
    bool IsCode = false;
    QString Language;
    QString Text;

    friend bool operator==(const AssistantBlock &, const AssistantBlock &) = default;
};

// A piece of a prose block: plain text, or what stood between two backticks.
struct AssistantSpan
{
    bool IsCode = false;
    QString Text;

    friend bool operator==(const AssistantSpan &, const AssistantSpan &) = default;
};

// How a message's text and an action's arguments are shown.
class AssistantBlocks
{
public:
    AssistantBlocks() = delete;

    // The text cut into prose and fenced code blocks, in text order. A fence opens with
    // three backticks at the very start of a line (the rest of the line is the language
    // tag) and closes with a line that is three backticks once trimmed; a fence that is
    // never closed runs to the end of the text. Prose that is only white space gives no
    // block.
    static QList<AssistantBlock> Split(const QString &text);

    // Adds a prose block of the lines, joined and trimmed, unless that leaves nothing;
    // empties the lines either way.
    static void AddProse(QList<AssistantBlock> &blocks, QStringList &lines);

    // One "name: value" line per top-level member of a JSON object, in document order:
    // a string's content unescaped, any other value as the input wrote it. Blank
    // arguments give the empty text; text that is not a JSON object is given back as it
    // is. Never throws.
    static QString ArgumentLines(const std::optional<QString> &arguments);

    // The longest top-level string member (the first of equally long ones) when it holds
    // a blank or a line feed: the script an action carries. None for anything else,
    // including arguments that are not a JSON object.
    static std::optional<QString> ScriptOf(const std::optional<QString> &arguments);

    // Prose cut at pairs of backticks into plain and code spans. Two backticks in a row
    // stay as plain text, and a lone backtick stays in the plain text around it.
    static QList<AssistantSpan> Spans(const QString &text);
};

}
