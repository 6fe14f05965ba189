#include "runner/SqlCode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnwell::Fanwick {

namespace {

// The characters that can open a construct, for a quick skip over plain code.
constexpr std::array<bool, 128> OpensConstruct = [] {
    std::array<bool, 128> table{};
    table[u'-'] = true;
    table[u'/'] = true;
    table[u'\''] = true;
    table[u'"'] = true;
    table[u'['] = true;
    return table;
}();

inline bool mayOpen(char16_t c) noexcept
{
    return c < 128 && OpensConstruct[c];
}

// The first position in [from, to) holding a character that may open a construct, or to.
// Plain code is most of a script, so this runs eight characters at a time.
qsizetype nextOpener(const char16_t *s, qsizetype from, qsizetype to) noexcept
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i dash = _mm_set1_epi16(u'-');
    const __m128i slash = _mm_set1_epi16(u'/');
    const __m128i quote = _mm_set1_epi16(u'\'');
    const __m128i doubleQuote = _mm_set1_epi16(u'"');
    const __m128i bracket = _mm_set1_epi16(u'[');
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, dash), _mm_cmpeq_epi16(v, slash)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, doubleQuote))),
            _mm_cmpeq_epi16(v, bracket));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    while (i < to && !mayOpen(s[i]))
        ++i;
    return i;
}

// The first position in [from, to) holding c, or to. Most quoted strings are short, so a
// few characters are looked at one by one before going eight at a time.
qsizetype find(const char16_t *s, qsizetype from, qsizetype to, char16_t c) noexcept
{
    qsizetype i = from;
    for (const qsizetype head = std::min(to, from + 8); i < head; ++i) {
        if (s[i] == c)
            return i;
    }
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted)));
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    while (i < to && s[i] != c)
        ++i;
    return i;
}

// The first position in [from, to) holding '/' or '*', or to; for block comments.
qsizetype nextSlashOrStar(const char16_t *s, qsizetype from, qsizetype to) noexcept
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi16(u'/');
    const __m128i star = _mm_set1_epi16(u'*');
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, slash), _mm_cmpeq_epi16(v, star))));
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    while (i < to && s[i] != u'/' && s[i] != u'*')
        ++i;
    return i;
}

// Empty stretches may come with null pointers (an empty text), which memcpy must not see.
inline void copy(const char16_t *from, char16_t *to, qsizetype count) noexcept
{
    if (count > 0)
        std::memcpy(to, from, sizeof(char16_t) * std::size_t(count));
}

inline void blank(const char16_t *from, char16_t *to, qsizetype count) noexcept
{
    for (qsizetype k = 0; k < count; ++k) {
        const char16_t c = from[k];
        to[k] = (c == u'\r' || c == u'\n') ? c : u' ';
    }
}

}

QString SqlCode::Mask(QStringView text)
{
    QString masked(text.size(), Qt::Uninitialized);
    MaskInto(text, masked.data());
    return masked;
}

void SqlCode::MaskInto(QStringView text, QChar *out) noexcept
{
    const char16_t *source = text.utf16();
    char16_t *target = reinterpret_cast<char16_t *>(out);
    const qsizetype size = text.size();

    qsizetype plainStart = 0;
    qsizetype i = 0;
    while (i < size) {
        i = nextOpener(source, i, size);
        if (i == size)
            break;
        const qsizetype end = QuotedEnd(text, i);
        if (end == i) {
            ++i;
            continue;
        }
        copy(source + plainStart, target + plainStart, i - plainStart);
        blank(source + i, target + i, end - i);
        i = end;
        plainStart = end;
    }
    copy(source + plainStart, target + plainStart, size - plainStart);
}

qsizetype SqlCode::QuotedEnd(QStringView text, qsizetype index) noexcept
{
    const qsizetype size = text.size();
    if (index < 0 || index >= size)
        return index;
    const char16_t c = text.utf16()[index];
    const char16_t next = index + 1 < size ? text.utf16()[index + 1] : u'\0';
    switch (c) {
    case u'-':
        if (next != u'-')
            return index;
        return find(text.utf16(), index + 2, size, u'\n');
    case u'/':
        return next == u'*' ? CommentEnd(text, index) : index;
    case u'\'':
    case u'"':
        return Closed(text, index, QChar(c));
    case u'[':
        return Closed(text, index, QChar(u']'));
    default:
        return index;
    }
}

qsizetype SqlCode::CommentEnd(QStringView text, qsizetype index) noexcept
{
    const char16_t *s = text.utf16();
    const qsizetype size = text.size();
    if (index < 0 || index >= size)
        return index;

    // Pairs are read left to right and each delimiter consumes both its characters, so
    // "/*/" opens once and "*/*" closes once.
    qsizetype depth = 0;
    qsizetype j = index;
    while (j + 1 < size) {
        j = nextSlashOrStar(s, j, size - 1);
        if (j + 1 >= size)
            break;
        const char16_t c = s[j];
        if (c == u'/' && s[j + 1] == u'*') {
            ++depth;
            j += 2;
        } else if (c == u'*' && s[j + 1] == u'/') {
            j += 2;
            if (depth <= 1)
                return j;
            --depth;
        } else {
            ++j;
        }
    }
    return size;
}

qsizetype SqlCode::Closed(QStringView text, qsizetype index, QChar closing) noexcept
{
    const qsizetype size = text.size();
    if (index < 0 || index >= size)
        return index;

    const char16_t *s = text.utf16();
    const char16_t c = closing.unicode();
    qsizetype from = index + 1;
    while (from < size) {
        const qsizetype at = find(s, from, size, c);
        if (at == size)
            return size;
        // Written twice it stands for itself and does not close.
        if (at + 1 < size && s[at + 1] == c) {
            from = at + 2;
            continue;
        }
        return at + 1;
    }
    return size;
}

qsizetype SqlCode::NextOpener(QStringView text, qsizetype from, qsizetype to) noexcept
{
    return nextOpener(text.utf16(), std::max<qsizetype>(from, 0), std::min(to, text.size()));
}

qsizetype SqlCode::IndexOf(QStringView text, QChar c, qsizetype from, qsizetype to) noexcept
{
    return find(text.utf16(), std::max<qsizetype>(from, 0), std::min(to, text.size()), c.unicode());
}

bool SqlCode::Cursor::NextCode(qsizetype to, qsizetype &start, qsizetype &end) noexcept
{
    const char16_t *s = m_text.utf16();
    to = std::min(to, m_text.size());
    while (m_position < to) {
        start = m_position;
        qsizetype at = nextOpener(s, m_position, to);
        qsizetype constructEnd = at;
        while (at < to) {
            constructEnd = QuotedEnd(m_text, at);
            if (constructEnd > at)
                break;
            at = nextOpener(s, at + 1, to);
        }
        end = at;
        m_position = at < to ? constructEnd : to;
        if (end > start)
            return true;
    }
    return false;
}

}
