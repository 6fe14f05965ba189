#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace Tarnwell::Fanwick {

// Blanks out comments, quoted strings and quoted or bracketed names so that later scans
// see only code. The blanked text keeps the original's length and line breaks, so
// positions and line numbers carry over unchanged.
class SqlCode
{
public:
    SqlCode() = delete;

    // The text with every character of a comment, quoted string or quoted or bracketed
    // name (delimiters included) turned into a blank, except carriage returns and line
    // feeds, which stay.
    static QString Mask(QStringView text);

    // Writes the blanked form of text to out, which must hold text.size() characters.
    static void MaskInto(QStringView text, QChar *out) noexcept;

    // The end (one past the last character) of the comment, string or name that starts
    // at index, or index itself when none starts there.
    static qsizetype QuotedEnd(QStringView text, qsizetype index) noexcept;

    // The end of the block comment whose "/*" stands at index; nested comments count,
    // and an unclosed one runs to the end of the text.
    static qsizetype CommentEnd(QStringView text, qsizetype index) noexcept;

    // The end of the quoted construct whose opening character stands at index: right
    // after the first closing character that is not written twice, else the text's end.
    static qsizetype Closed(QStringView text, qsizetype index, QChar closing) noexcept;

    // The first position in [from, to) holding a character that may open a construct
    // ("-", "/", a quote or "["), or `to`; the scans' fast path over plain code.
    static qsizetype NextOpener(QStringView text, qsizetype from, qsizetype to) noexcept;

    // The first position in [from, to) holding c, or `to`.
    static qsizetype IndexOf(QStringView text, QChar c, qsizetype from, qsizetype to) noexcept;

    // Walks the code of a text from left to right without making a blanked copy: it
    // hands out the stretches of code between the comments and quoted constructs, which
    // are exactly the characters that Mask leaves as they are.
    class Cursor
    {
    public:
        explicit Cursor(QStringView text) noexcept : m_text(text) { }

        // The next stretch of code that ends by `to`, as [start, end); false when none is
        // left before `to`. A construct that runs past `to` is skipped on a later call.
        bool NextCode(qsizetype to, qsizetype &start, qsizetype &end) noexcept;

        // Goes on from `position` unless that lies inside what was already walked.
        void MoveTo(qsizetype position) noexcept
        {
            if (position > m_position)
                m_position = position;
        }

    private:
        QStringView m_text;
        qsizetype m_position = 0;
    };
};

}
