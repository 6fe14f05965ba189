#pragma once

#include "app/highlighting/SqlLine.h"
#include "app/highlighting/SqlToken.h"

#include <QList>
#include <QStringView>

#include <cstdint>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Highlighting {

// A single-pass T-SQL tokenizer for display only: it classifies every character of a
// script as plain text, keyword, string literal, comment, bracketed name or number,
// without parsing and without ever failing. Unclosed strings, names and block comments
// run to the end of the text. Positions count UTF-16 code units.
class SqlTokens
{
public:
    SqlTokens() = delete;

    // The script's tokens: consecutive, covering every character exactly once, with
    // touching tokens of one kind merged.
    static QList<SqlToken> Split(QStringView text);

    // One line per text line (the number of line feeds plus one). A string or comment
    // that spans lines gives one piece of its kind on each line it touches; carriage
    // returns at the end of a piece are dropped.
    static QList<SqlLine> Lines(QStringView text);
    // The same without copying a QString: the lines share it.
    static QList<SqlLine> Lines(const QString &text);

    // The steps of Split, offered for tests and for callers that classify one token.

    // The kind and length of the token that starts at index.
    static std::pair<SqlTokenKind, qsizetype> Next(QStringView text, qsizetype index) noexcept;
    // The end (one past) of the quoted or bracketed run whose opening character stands at
    // index: just after the first closing character that is not doubled, else the text's end.
    static qsizetype Closed(QStringView text, qsizetype index, char16_t closing) noexcept;
    // Moves on from index over word characters, and over dots when dotsCount.
    static qsizetype WordEnd(QStringView text, qsizetype index, bool dotsCount) noexcept;
    // A letter, a decimal digit, "_", "@" or "#" at a position inside the text.
    static bool IsWordCharacter(QStringView text, qsizetype index) noexcept;
    // Appends a token, growing the last one instead when it has the same kind and ends
    // where the new one starts.
    static void Add(QList<SqlToken> &tokens, SqlTokenKind kind, std::int32_t start, std::int32_t length);

    // Whether the keyword set holds the word, ignoring letter case.
    static bool IsKeyword(QStringView word) noexcept;
};

}
