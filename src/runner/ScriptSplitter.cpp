#include "runner/ScriptSplitter.h"

#include "runner/SqlCode.h"

#include <QChar>

#include <limits>

namespace Tarnwell::Fanwick {

namespace {

constexpr char16_t ByteOrderMark = 0xFEFF;

// The code point at i (a lone surrogate stands for itself) and how many units it takes.
inline char32_t codePointAt(const char16_t *s, qsizetype size, qsizetype i, qsizetype &units) noexcept
{
    const char16_t c = s[i];
    if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(s[i + 1])) {
        units = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    units = 1;
    return c;
}

// White space never lies outside the basic plane, so testing code units is enough.
inline qsizetype skipSpace(const char16_t *s, qsizetype i, qsizetype size) noexcept
{
    while (i < size && QChar::isSpace(char32_t(s[i])))
        ++i;
    return i;
}

// A count of decimal digits 0 to 9 only, as a 32-bit signed value; none when another
// digit or an overflow makes it unreadable.
std::optional<qint32> parseCount(const char16_t *digits, qsizetype length) noexcept
{
    qint64 value = 0;
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t c = digits[k];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(value);
}

qint32 saturated(qsizetype value) noexcept
{
    return value > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max() : qint32(value);
}

// The first character of a line that is code once the line is blanked, or -1. Walks the
// cursor over the whole line, so constructs that go on past the line are carried over.
qsizetype firstCode(SqlCode::Cursor &cursor, const char16_t *s, qsizetype lineStart, qsizetype lineEnd) noexcept
{
    cursor.MoveTo(lineStart);
    qsizetype first = -1;
    qsizetype start = 0;
    qsizetype end = 0;
    while (cursor.NextCode(lineEnd, start, end)) {
        if (first >= 0)
            continue;
        const qsizetype code = skipSpace(s, start, end);
        if (code < end)
            first = code;
    }
    return first;
}

}

QList<ScriptBatch> ScriptSplitter::Split(QStringView script)
{
    QList<ScriptBatch> batches;
    Walk(script, [&batches](QStringView text, qint32 line, qint32 repeat) {
        batches.append(ScriptBatch(text.toString(), line, repeat));
    });
    return batches;
}

// One pass over the script, line by line. A line's blanked text is only built when its
// first code character could start GO; every other line needs no copy at all. A range
// of lines makes a batch when any of its lines has code once blanked.
void ScriptSplitter::Walk(QStringView script, const BatchVisitor &visit)
{
    // A byte-order mark at the very start marks the encoding; it is not part of the code.
    if (!script.isEmpty() && script.front() == QChar(ByteOrderMark))
        script = script.sliced(1);

    const char16_t *s = script.utf16();
    const qsizetype size = script.size();
    SqlCode::Cursor cursor(script);
    QString blankedLine;

    qsizetype lineIndex = 0;
    qsizetype lineStart = 0;
    qsizetype batchFirstLine = 0;
    qsizetype batchStart = 0;
    qsizetype batchEnd = 0;
    bool batchHasCode = false;
    for (;;) {
        const qsizetype lineFeed = script.indexOf(u'\n', lineStart);
        const bool lastLine = lineFeed < 0;
        qsizetype lineEnd = lastLine ? size : lineFeed;
        if (!lastLine && lineEnd > lineStart && s[lineEnd - 1] == u'\r')
            --lineEnd;

        const qsizetype code = firstCode(cursor, s, lineStart, lineEnd);
        std::optional<qint32> count;
        if (code >= 0 && (s[code] == u'G' || s[code] == u'g')) {
            // Everything before the first code character is blank, so the rest of the
            // line blanked on its own is enough to match.
            const QStringView rest = script.sliced(code, lineEnd - code);
            blankedLine.resize(rest.size());
            SqlCode::MaskInto(rest, blankedLine.data());
            count = GoLine(blankedLine);
        }

        if (count) {
            if (batchHasCode)
                visit(script.sliced(batchStart, batchEnd - batchStart), saturated(batchFirstLine + 1),
                      *count > 0 ? *count : 1);
            batchFirstLine = lineIndex + 1;
            batchStart = lastLine ? size : lineFeed + 1;
            batchEnd = batchStart;
            batchHasCode = false;
        } else {
            batchHasCode = batchHasCode || code >= 0;
            batchEnd = lineEnd;
        }

        if (lastLine)
            break;
        lineStart = lineFeed + 1;
        ++lineIndex;
    }
    if (batchHasCode)
        visit(script.sliced(batchStart, batchEnd - batchStart), saturated(batchFirstLine + 1), 1);
}

QList<ScriptSplitter::LineSpan> ScriptSplitter::Lines(QStringView text)
{
    QList<LineSpan> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lineFeed = text.indexOf(u'\n', start);
        if (lineFeed < 0)
            break;
        qsizetype length = lineFeed - start;
        if (length > 0 && text[lineFeed - 1] == u'\r')
            --length;
        lines.append({start, length});
        start = lineFeed + 1;
    }
    lines.append({start, text.size() - start});
    return lines;
}

std::optional<qint32> ScriptSplitter::GoLine(QStringView line) noexcept
{
    const char16_t *s = line.utf16();
    const qsizetype size = line.size();

    qsizetype i = skipSpace(s, 0, size);
    if (size - i < 2 || (s[i] != u'G' && s[i] != u'g') || (s[i + 1] != u'O' && s[i + 1] != u'o'))
        return std::nullopt;
    i += 2;

    const qsizetype countStart = skipSpace(s, i, size);
    if (countStart == size)
        return 1;
    if (countStart == i)
        return std::nullopt; // code or digits straight after GO

    qsizetype countEnd = countStart;
    while (countEnd < size) {
        qsizetype units = 1;
        if (!QChar::isDigit(codePointAt(s, size, countEnd, units)))
            break;
        countEnd += units;
    }
    if (countEnd == countStart || skipSpace(s, countEnd, size) != size)
        return std::nullopt;
    return parseCount(s + countStart, countEnd - countStart).value_or(1);
}

}
