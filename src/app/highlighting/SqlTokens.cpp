#include "app/highlighting/SqlTokens.h"

#include <QChar>

#include <array>
#include <memory>
#include <string_view>
#include <tuple>

namespace Tarnwell::Fanwick::Desktop::Highlighting {

namespace {

// The words shown as keywords: statement words, SET option names and data type names.
// Other T-SQL words (ORDER, GROUP, CASE, WHILE, PRINT, TOP, UNION ...) stay plain.
constexpr std::string_view KeywordList[] = {
    // Statement words.
    "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "AND", "AS", "ASC", "AUTHORIZATION", "BEGIN", "BY", "CASCADE",
    "CAST", "CHECK", "CLUSTERED", "COLLATE", "COLUMN", "COMMIT", "CONSTRAINT", "CONVERT", "CREATE", "DECLARE",
    "DEFAULT", "DELETE", "DENY", "DESC", "DISABLE", "DROP", "ELSE", "ENABLE", "END", "EXEC", "EXECUTE", "EXISTS",
    "FOR", "FOREIGN", "FROM", "FUNCTION", "GENERATED", "GO", "GRANT", "HIDDEN", "IDENTITY", "IF", "INCLUDE",
    "INDEX", "INSERT", "INSTEAD", "INTO", "IS", "JOIN", "KEY", "MASKED", "MEMBER", "NOCHECK", "NONCLUSTERED",
    "NOT", "NULL", "OF", "OFF", "ON", "OR", "PERIOD", "PERSISTED", "PRIMARY", "PROC", "PROCEDURE", "REFERENCES",
    "RETURN", "RETURNS", "REVOKE", "ROLE", "ROLLBACK", "ROW", "ROWGUIDCOL", "SCHEMA", "SCHEMABINDING", "SELECT",
    "SEQUENCE", "SET", "SYNONYM", "SYSTEM_TIME", "SYSTEM_VERSIONING", "TABLE", "THEN", "TO", "TRANSACTION",
    "TRIGGER", "TYPE", "UNIQUE", "UPDATE", "USER", "VALUES", "VIEW", "WHEN", "WHERE", "WITH",
    // SET option names.
    "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ARITHABORT", "CONCAT_NULL_YIELDS_NULL", "IDENTITY_INSERT",
    "NOCOUNT", "NOEXEC", "NUMERIC_ROUNDABORT", "QUOTED_IDENTIFIER", "XACT_ABORT",
    // Data type names.
    "BIGINT", "BINARY", "BIT", "CHAR", "DATE", "DATETIME", "DATETIME2", "DATETIMEOFFSET", "DECIMAL", "FLOAT",
    "GEOGRAPHY", "GEOMETRY", "HIERARCHYID", "IMAGE", "INT", "MONEY", "NCHAR", "NTEXT", "NUMERIC", "NVARCHAR",
    "REAL", "SMALLDATETIME", "SMALLINT", "SMALLMONEY", "SQL_VARIANT", "TEXT", "TIME", "TINYINT",
    "UNIQUEIDENTIFIER", "VARBINARY", "VARCHAR", "XML",
};

constexpr qsizetype LongestKeyword = 23;

constexpr std::uint32_t HashStart = 2166136261u;

constexpr std::uint32_t hashStep(std::uint32_t hash, char16_t upper) noexcept
{
    return (hash ^ upper) * 16777619u;
}

constexpr char16_t upperAscii(char16_t c) noexcept
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// An open-addressing table over the upper-case words, built at compile time: a lookup
// hashes the word once (while its end is being found) and compares with one or two
// entries, whatever the size of the set.
class KeywordTable
{
public:
    constexpr KeywordTable() noexcept
    {
        for (const std::string_view word : KeywordList) {
            std::uint32_t hash = HashStart;
            for (const char c : word)
                hash = hashStep(hash, static_cast<char16_t>(c));
            std::uint32_t slot = hash & Mask;
            while (!m_slots[slot].empty())
                slot = (slot + 1) & Mask;
            m_slots[slot] = word;
        }
    }

    // word: ASCII only; hash: over its upper-case form.
    constexpr bool Contains(QStringView word, std::uint32_t hash) const noexcept
    {
        for (std::uint32_t slot = hash & Mask;; slot = (slot + 1) & Mask) {
            const std::string_view entry = m_slots[slot];
            if (entry.empty())
                return false;
            if (sameIgnoringCase(word, entry))
                return true;
        }
    }

private:
    static constexpr bool sameIgnoringCase(QStringView word, std::string_view upper) noexcept
    {
        if (static_cast<std::size_t>(word.size()) != upper.size())
            return false;
        for (std::size_t i = 0; i < upper.size(); ++i) {
            if (upperAscii(word[static_cast<qsizetype>(i)].unicode()) != static_cast<char16_t>(upper[i]))
                return false;
        }
        return true;
    }

    static constexpr std::uint32_t Size = 512;
    static constexpr std::uint32_t Mask = Size - 1;
    std::array<std::string_view, Size> m_slots{};
};

constexpr KeywordTable Keywords;

// What an ASCII character can start: a word (letters, digits, "_", "@", "#"), one of the
// constructs ("-", "/", a quote, "["), or nothing but a plain character.
enum class Ascii : std::uint8_t { Plain, Word, Opener };

constexpr std::array<Ascii, 128> asciiClasses() noexcept
{
    std::array<Ascii, 128> table{};
    for (char16_t c = u'a'; c <= u'z'; ++c)
        table[c] = Ascii::Word;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        table[c] = Ascii::Word;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        table[c] = Ascii::Word;
    table[u'_'] = table[u'@'] = table[u'#'] = Ascii::Word;
    table[u'-'] = table[u'/'] = table[u'\''] = table[u'['] = Ascii::Opener;
    return table;
}

constexpr std::array<Ascii, 128> AsciiClass = asciiClasses();

inline bool isWordCharacter(char16_t c) noexcept
{
    if (c < 128)
        return AsciiClass[c] == Ascii::Word;
    // Letters of every kind (upper, lower, title case, modifier, other) and decimal digits.
    const QChar character(c);
    return character.isLetter() || character.category() == QChar::Number_DecimalDigit;
}

inline bool isPlainAscii(char16_t c) noexcept
{
    return c < 128 && AsciiClass[c] == Ascii::Plain;
}

inline bool isAsciiDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// Walks the text token by token and hands each finished token, merged with touching
// tokens of its kind, to give(kind, start, length).
template <typename Give>
void walk(QStringView text, Give &&give)
{
    const qsizetype size = text.size();
    qsizetype index = 0;
    qsizetype pendingStart = 0;
    auto pendingKind = SqlTokenKind::Plain;
    while (index < size) {
        SqlTokenKind kind;
        qsizetype length;
        if (isPlainAscii(text[index].unicode())) {
            // Blanks, line ends and punctuation are one-character plain tokens that merge
            // anyway: take the whole run at once.
            kind = SqlTokenKind::Plain;
            length = 1;
            while (index + length < size && isPlainAscii(text[index + length].unicode()))
                ++length;
        } else {
            std::tie(kind, length) = SqlTokens::Next(text, index);
        }
        if (index > pendingStart && kind != pendingKind) {
            give(pendingKind, pendingStart, index - pendingStart);
            pendingStart = index;
        }
        pendingKind = kind;
        index += length;
    }
    if (size > pendingStart)
        give(pendingKind, pendingStart, size - pendingStart);
}

}

bool SqlTokens::IsWordCharacter(QStringView text, qsizetype index) noexcept
{
    return index >= 0 && index < text.size() && isWordCharacter(text[index].unicode());
}

qsizetype SqlTokens::WordEnd(QStringView text, qsizetype index, bool dotsCount) noexcept
{
    const qsizetype size = text.size();
    while (index < size) {
        const char16_t c = text[index].unicode();
        if (!isWordCharacter(c) && !(dotsCount && c == u'.'))
            break;
        ++index;
    }
    return index;
}

qsizetype SqlTokens::Closed(QStringView text, qsizetype index, char16_t closing) noexcept
{
    const qsizetype size = text.size();
    qsizetype from = index + 1;
    while (from < size) {
        const qsizetype found = text.indexOf(QChar(closing), from);
        if (found < 0)
            break;
        // A doubled closing character is the character itself, inside the run.
        if (found + 1 < size && text[found + 1].unicode() == closing) {
            from = found + 2;
            continue;
        }
        return found + 1;
    }
    return size;
}

bool SqlTokens::IsKeyword(QStringView word) noexcept
{
    if (word.isEmpty() || word.size() > LongestKeyword)
        return false;
    // Every keyword is ASCII, so only ASCII letters need folding.
    std::uint32_t hash = HashStart;
    for (const QChar c : word) {
        if (c.unicode() >= 128)
            return false;
        hash = hashStep(hash, upperAscii(c.unicode()));
    }
    return Keywords.Contains(word, hash);
}

std::pair<SqlTokenKind, qsizetype> SqlTokens::Next(QStringView text, qsizetype index) noexcept
{
    const qsizetype size = text.size();
    const char16_t c = text[index].unicode();
    const char16_t next = index + 1 < size ? text[index + 1].unicode() : u'\0';

    if (c == u'-' && next == u'-') {
        const qsizetype lineFeed = text.indexOf(QChar(u'\n'), index + 2);
        return {SqlTokenKind::Comment, (lineFeed < 0 ? size : lineFeed) - index};
    }
    if (c == u'/' && next == u'*') {
        // The first "*/" from two characters on, found by its star: a character search is
        // much cheaper than a substring search over the rest of the script.
        for (qsizetype from = index + 2;;) {
            const qsizetype star = text.indexOf(QChar(u'*'), from);
            if (star < 0 || star + 1 >= size)
                return {SqlTokenKind::Comment, size - index};
            if (text[star + 1] == u'/')
                return {SqlTokenKind::Comment, star + 2 - index};
            from = star + 1;
        }
    }
    if (c == u'\'')
        return {SqlTokenKind::String, Closed(text, index, u'\'') - index};
    if ((c == u'N' || c == u'n') && next == u'\'' && !IsWordCharacter(text, index - 1))
        return {SqlTokenKind::String, Closed(text, index + 1, u'\'') - index};
    if (c == u'[')
        return {SqlTokenKind::Name, Closed(text, index, u']') - index};
    if (isAsciiDigit(c) && !IsWordCharacter(text, index - 1))
        return {SqlTokenKind::Number, WordEnd(text, index, true) - index};
    if (!isWordCharacter(c))
        return {SqlTokenKind::Plain, 1};

    // A word: its end and, while it stays ASCII, the hash of its upper-case form in one pass.
    qsizetype end = index;
    std::uint32_t hash = HashStart;
    bool ascii = true;
    for (; end < size; ++end) {
        const char16_t w = text[end].unicode();
        if (w < 128) {
            if (AsciiClass[w] != Ascii::Word)
                break;
            hash = hashStep(hash, upperAscii(w));
        } else if (isWordCharacter(w)) {
            ascii = false;
        } else {
            break;
        }
    }
    const qsizetype length = end - index;
    const bool systemFunction = length >= 2 && c == u'@' && next == u'@';
    const bool keyword = systemFunction
        || (ascii && length <= LongestKeyword && Keywords.Contains(text.sliced(index, length), hash));
    return {keyword ? SqlTokenKind::Keyword : SqlTokenKind::Plain, length};
}

void SqlTokens::Add(QList<SqlToken> &tokens, SqlTokenKind kind, std::int32_t start, std::int32_t length)
{
    if (!tokens.isEmpty()) {
        SqlToken &last = tokens.last();
        if (last.Kind == kind && last.Start + last.Length == start) {
            last.Length += length;
            return;
        }
    }
    tokens.append(SqlToken{kind, start, length});
}

QList<SqlToken> SqlTokens::Split(QStringView text)
{
    QList<SqlToken> tokens;
    tokens.reserve(text.size() / 8);
    // The walk has merged touching tokens of one kind already.
    walk(text, [&tokens](SqlTokenKind kind, qsizetype start, qsizetype length) {
        tokens.append(SqlToken{kind, static_cast<std::int32_t>(start), static_cast<std::int32_t>(length)});
    });
    return tokens;
}

QList<SqlLine> SqlTokens::Lines(QStringView text)
{
    return Lines(text.toString());
}

QList<SqlLine> SqlTokens::Lines(const QString &text)
{
    auto storage = std::make_shared<SqlLine::Storage>();
    storage->Text = text;
    const QStringView script(storage->Text);
    std::vector<SqlLine::Span> &pieces = storage->Pieces;

    QList<SqlLine> lines;
    pieces.reserve(static_cast<std::size_t>(script.size() / 6));
    std::int32_t lineFirst = 0;
    std::int32_t lineIndex = 0;
    const auto closeLine = [&] {
        const auto end = static_cast<std::int32_t>(pieces.size());
        lines.append(SqlLine(storage, lineFirst, end - lineFirst, lineIndex++));
        lineFirst = end;
    };
    const auto addPart = [&](SqlTokenKind kind, qsizetype start, qsizetype end) {
        while (end > start && script[end - 1] == u'\r')
            --end;
        if (end > start)
            pieces.push_back({static_cast<std::int32_t>(start), static_cast<std::int32_t>(end - start), kind});
    };

    const char16_t *const characters = script.utf16();
    walk(script, [&](SqlTokenKind kind, qsizetype start, qsizetype length) {
        // Most tokens are a few characters long: a plain loop beats a search call here.
        const qsizetype end = start + length;
        qsizetype from = start;
        for (qsizetype i = start; i < end; ++i) {
            if (characters[i] != u'\n')
                continue;
            addPart(kind, from, i);
            closeLine();
            from = i + 1;
        }
        addPart(kind, from, end);
    });
    closeLine();
    return lines;
}

}
