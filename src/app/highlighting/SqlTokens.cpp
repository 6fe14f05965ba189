#include "app/highlighting/SqlTokens.h"

#include <QChar>

#include <array>
#include <memory>
#include <string_view>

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

constexpr std::uint32_t hashOf(std::string_view upper) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (const char c : upper) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// An open-addressing table over the upper-case words, built once: a lookup hashes the
// word once and compares with one or two entries, whatever the size of the set.
class KeywordTable
{
public:
    KeywordTable() noexcept
    {
        for (const std::string_view word : KeywordList) {
            std::uint32_t slot = hashOf(word) & Mask;
            while (!m_slots[slot].empty())
                slot = (slot + 1) & Mask;
            m_slots[slot] = word;
        }
    }

    bool Contains(std::string_view upper) const noexcept
    {
        for (std::uint32_t slot = hashOf(upper) & Mask;; slot = (slot + 1) & Mask) {
            if (m_slots[slot].empty())
                return false;
            if (m_slots[slot] == upper)
                return true;
        }
    }

private:
    static constexpr std::uint32_t Size = 512;
    static constexpr std::uint32_t Mask = Size - 1;
    std::array<std::string_view, Size> m_slots{};
};

const KeywordTable &keywords() noexcept
{
    static const KeywordTable table;
    return table;
}

constexpr std::array<bool, 128> asciiWordCharacters() noexcept
{
    std::array<bool, 128> table{};
    for (char16_t c = u'a'; c <= u'z'; ++c)
        table[c] = true;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        table[c] = true;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        table[c] = true;
    table[u'_'] = table[u'@'] = table[u'#'] = true;
    return table;
}

constexpr std::array<bool, 128> AsciiWord = asciiWordCharacters();

inline bool isWordCharacter(char16_t c) noexcept
{
    if (c < 128)
        return AsciiWord[c];
    // Letters of every kind (upper, lower, title case, modifier, other) and decimal digits.
    const QChar character(c);
    return character.isLetter() || character.category() == QChar::Number_DecimalDigit;
}

inline bool isAsciiDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// Walks the text token by token and hands each finished token, merged with touching
// tokens of its kind, to give(kind, start, length).
template <typename Emit>
void walk(QStringView text, Emit &&give)
{
    const qsizetype size = text.size();
    qsizetype index = 0;
    qsizetype pendingStart = 0;
    auto pendingKind = SqlTokenKind::Plain;
    while (index < size) {
        const auto [kind, length] = SqlTokens::Next(text, index);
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
    char upper[LongestKeyword];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c >= 128)
            return false;
        upper[i] = static_cast<char>(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
    }
    return keywords().Contains(std::string_view(upper, static_cast<std::size_t>(word.size())));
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
        const qsizetype close = text.indexOf(u"*/", index + 2);
        return {SqlTokenKind::Comment, (close < 0 ? size : close + 2) - index};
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

    const qsizetype end = WordEnd(text, index, false);
    const QStringView word = text.sliced(index, end - index);
    const bool systemFunction = word.size() >= 2 && word[0] == u'@' && word[1] == u'@';
    return {systemFunction || IsKeyword(word) ? SqlTokenKind::Keyword : SqlTokenKind::Plain, end - index};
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
    walk(text, [&tokens](SqlTokenKind kind, qsizetype start, qsizetype length) {
        Add(tokens, kind, static_cast<std::int32_t>(start), static_cast<std::int32_t>(length));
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

    walk(script, [&](SqlTokenKind kind, qsizetype start, qsizetype length) {
        const qsizetype end = start + length;
        const QStringView token = script.sliced(start, length);
        qsizetype from = 0;
        for (qsizetype lineFeed; (lineFeed = token.indexOf(QChar(u'\n'), from)) >= 0; from = lineFeed + 1) {
            addPart(kind, start + from, start + lineFeed);
            closeLine();
        }
        addPart(kind, start + from, end);
    });
    closeLine();
    return lines;
}

}
