#include "runner/ScriptSplitter.h"

#include "runner/SqlCode.h"

#include <QChar>

#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The line feeds in [from, to): how many there are and where the last one stands.
struct LineFeeds {
    qsizetype count = 0;
    qsizetype last = -1;
};

LineFeeds lineFeedsIn(const char16_t *s, qsizetype from, qsizetype to) noexcept
{
    LineFeeds found;
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, lineFeed)));
        if (mask == 0)
            continue;
        found.count += std::popcount(mask) / 2;
        found.last = i + (31 - std::countl_zero(mask)) / 2;
    }
#endif
    for (; i < to; ++i) {
        if (s[i] == u'\n') {
            ++found.count;
            found.last = i;
        }
    }
    return found;
}

// The state of one pass over a script: the current line, whether it has code once
// blanked, and the batch being gathered.
class Walker
{
public:
    Walker(QStringView script, const ScriptSplitter::BatchVisitor &visit)
        : m_script(script), m_s(script.utf16()), m_size(script.size()), m_visit(visit)
    {
    }

    // Each line's line feed is found first; then the line's characters are looked at
    // once, up to that line feed, except inside comments and quoted text, which are
    // skipped whole, and except lines whose first code is "G" or "g", which are blanked
    // and matched.
    void Run()
    {
        startLine(0, 0, 0);
        qsizetype i = 0;
        for (;;) {
            if (m_lineCode < 0)
                i = findLineCode(i);
            if (m_lineCode >= 0)
                i = skipToLineEnd(i);
            if (i < m_lineFeed)
                continue; // a construct ended on a later line, whose code is still to be found
            endLine(m_lineFeed);
            if (m_lineFeed >= m_size)
                break;
            i = m_lineFeed + 1;
            startLine(i, m_lineIndex + 1, i);
        }
        if (m_batchHasCode)
            visitBatch(m_size, 1);
    }

private:
    static bool mayOpen(char16_t c) noexcept
    {
        return c == u'-' || c == u'/' || c == u'\'' || c == u'"' || c == u'[';
    }

    // Looks for the current line's first code character from i; stops there or at the
    // line's end.
    qsizetype findLineCode(qsizetype i)
    {
        while (i < m_lineFeed) {
            const char16_t c = m_s[i];
            if (mayOpen(c)) {
                const qsizetype end = SqlCode::QuotedEnd(m_script, i);
                if (end > i) {
                    i = skipConstruct(end);
                    continue;
                }
            }
            if (!QChar::isSpace(char32_t(c))) {
                m_lineCode = i;
                return i;
            }
            ++i;
        }
        return i;
    }

    // Moves from i to the current line's end, skipping constructs; stops early when a
    // construct ends on a later line, whose code is still to be found.
    qsizetype skipToLineEnd(qsizetype i)
    {
        for (;;) {
            i = SqlCode::NextOpener(m_script, i, m_lineFeed);
            if (i >= m_lineFeed)
                return i;
            const qsizetype end = SqlCode::QuotedEnd(m_script, i);
            if (end == i) {
                ++i;
                continue;
            }
            i = skipConstruct(end);
            if (m_lineCode < 0)
                return i;
        }
    }

    // Jumps over the construct [start, end). When it runs past the line's end, the lines
    // that end inside it end there: the one it started on keeps what it had, the ones
    // wholly inside have no code, and the line it ends on has none before its end.
    qsizetype skipConstruct(qsizetype end)
    {
        if (end <= m_lineFeed)
            return end;
        const LineFeeds lineFeeds = lineFeedsIn(m_s, m_lineFeed, end);
        endLine(m_lineFeed);
        startLine(lineFeeds.last + 1, m_lineIndex + lineFeeds.count, end);
        return end;
    }

    // Starts line `index` at `start`; its line feed lies at or after `searchFrom`.
    void startLine(qsizetype start, qsizetype index, qsizetype searchFrom) noexcept
    {
        m_lineStart = start;
        m_lineIndex = index;
        m_lineCode = -1;
        m_lineFeed = SqlCode::IndexOf(m_script, u'\n', searchFrom, m_size);
    }

    // Ends the current line at `lineFeed` (its line feed, or the text's end).
    void endLine(qsizetype lineFeed)
    {
        qsizetype lineEnd = lineFeed;
        if (lineFeed < m_size && lineEnd > m_lineStart && m_s[lineEnd - 1] == u'\r')
            --lineEnd;

        std::optional<qint32> count;
        if (m_lineCode >= 0 && (m_s[m_lineCode] == u'G' || m_s[m_lineCode] == u'g')) {
            // Everything before the first code character is blank, so the rest of the
            // line blanked on its own is enough to match.
            const QStringView rest = m_script.sliced(m_lineCode, lineEnd - m_lineCode);
            m_blankedLine.resize(rest.size());
            SqlCode::MaskInto(rest, m_blankedLine.data());
            count = ScriptSplitter::GoLine(m_blankedLine);
        }
        if (!count) {
            m_batchHasCode = m_batchHasCode || m_lineCode >= 0;
            return;
        }
        if (m_batchHasCode)
            visitBatch(endOfLineBefore(m_lineStart), *count > 0 ? *count : 1);
        m_batchFirstLine = m_lineIndex + 1;
        m_batchStart = lineFeed < m_size ? lineFeed + 1 : m_size;
        m_batchHasCode = false;
    }

    // The end of the line before the one starting at `lineStart`: its line feed, less
    // a carriage return right before it.
    qsizetype endOfLineBefore(qsizetype lineStart) const noexcept
    {
        const qsizetype lineFeed = lineStart - 1;
        return lineFeed >= 1 && m_s[lineFeed - 1] == u'\r' ? lineFeed - 1 : lineFeed;
    }

    void visitBatch(qsizetype end, qint32 repeat)
    {
        m_visit(m_script.sliced(m_batchStart, end - m_batchStart), saturated(m_batchFirstLine + 1), repeat);
    }

    QStringView m_script;
    const char16_t *m_s;
    qsizetype m_size;
    const ScriptSplitter::BatchVisitor &m_visit;
    QString m_blankedLine;

    qsizetype m_lineIndex = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_lineFeed = 0; // the current line's line feed, or the text's end
    qsizetype m_lineCode = -1; // the line's first code character, or -1
    qsizetype m_batchFirstLine = 0;
    qsizetype m_batchStart = 0;
    bool m_batchHasCode = false;
};

}

QList<ScriptBatch> ScriptSplitter::Split(QStringView script)
{
    QList<ScriptBatch> batches;
    Walk(script, [&batches](QStringView text, qint32 line, qint32 repeat) {
        batches.append(ScriptBatch(text.toString(), line, repeat));
    });
    return batches;
}

// One pass over the script, line by line, without a blanked copy of it. A line's
// blanked text is only built when its first code character could start GO. A range of
// lines makes a batch when any of its lines has code once blanked.
void ScriptSplitter::Walk(QStringView script, const BatchVisitor &visit)
{
    // A byte-order mark at the very start marks the encoding; it is not part of the code.
    if (!script.isEmpty() && script.front() == QChar(ByteOrderMark))
        script = script.sliced(1);
    Walker(script, visit).Run();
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
