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
void lineFeedsIn(const char16_t *s, qsizetype from, qsizetype to, qsizetype &count, qsizetype &last) noexcept
{
    count = 0;
    last = -1;
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, lineFeed)));
        if (mask == 0)
            continue;
        count += std::popcount(mask) / 2;
        last = i + (31 - std::countl_zero(mask)) / 2;
    }
#endif
    for (; i < to; ++i) {
        if (s[i] == u'\n') {
            ++count;
            last = i;
        }
    }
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

    // Each character is looked at once on the way to the next line feed, except inside
    // comments and quoted text, which are skipped whole (their line feeds counted), and
    // except lines whose first code is "G" or "g", which are blanked and matched.
    void Run()
    {
        qsizetype i = 0;
        for (;;) {
            if (m_lineCode < 0)
                i = findLineCode(i);
            if (m_lineCode >= 0)
                i = skipToLineEnd(i);
            if (i >= m_size)
                break;
            if (m_s[i] == u'\n') {
                endLine(i);
                ++i;
                startLine(i, m_lineIndex + 1);
            }
        }
        endLine(m_size);
        if (m_batchHasCode)
            visitBatch(m_size, 1);
    }

private:
    // Looks for the current line's first code character from i; stops there, at the
    // line's line feed or at the end.
    qsizetype findLineCode(qsizetype i)
    {
        while (i < m_size) {
            const char16_t c = m_s[i];
            if (c == u'\n')
                return i;
            if (c == u' ' || c == u'\t') {
                ++i;
                continue;
            }
            const qsizetype end = SqlCode::QuotedEnd(m_script, i);
            if (end > i) {
                i = skipConstruct(i, end);
                continue;
            }
            if (!QChar::isSpace(char32_t(c))) {
                m_lineCode = i;
                return i;
            }
            ++i;
        }
        return i;
    }

    // Moves from i to the current line's line feed (or the end), skipping constructs;
    // stops early when a construct ends on a later line, whose code is still to be found.
    qsizetype skipToLineEnd(qsizetype i)
    {
        for (;;) {
            i = SqlCode::NextOpenerOrLineFeed(m_script, i, m_size);
            if (i >= m_size || m_s[i] == u'\n')
                return i;
            const qsizetype end = SqlCode::QuotedEnd(m_script, i);
            if (end == i) {
                ++i;
                continue;
            }
            i = skipConstruct(i, end);
            if (m_lineCode < 0)
                return i;
        }
    }

    // Jumps over the construct [start, end). Lines that end inside it end there: the one
    // it started on keeps what it had, the ones wholly inside have no code, and the line
    // it ends on has none before its end.
    qsizetype skipConstruct(qsizetype start, qsizetype end)
    {
        qsizetype count = 0;
        qsizetype last = -1;
        lineFeedsIn(m_s, start, end, count, last);
        if (count > 0) {
            endLine(m_script.indexOf(u'\n', start));
            startLine(last + 1, m_lineIndex + count);
        }
        return end;
    }

    void startLine(qsizetype start, qsizetype index) noexcept
    {
        m_lineStart = start;
        m_lineIndex = index;
        m_lineCode = -1;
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
