#include "runner/ScriptChanges.h"

#include "runner/ScriptSplitter.h"
#include "runner/SqlCode.h"

#include <QChar>

#include <array>
#include <cstdint>
#include <string_view>

namespace Tarnwell::Fanwick {

namespace {

// The labels, each found at most once; ids index this array.
enum Label : std::uint8_t {
    InsertLabel, UpdateLabel, DeleteLabel, MergeLabel, TruncateLabel, DropLabel, AlterLabel,
    CreateLabel, ExecLabel, GrantLabel, RevokeLabel, DenyLabel, BulkInsertLabel, RestoreLabel,
    BackupLabel, DbccLabel, KillLabel, ShutdownLabel, ReconfigureLabel, SelectIntoLabel,
    LabelCount
};

constexpr std::array<std::u16string_view, LabelCount> LabelTexts = {
    u"INSERT", u"UPDATE", u"DELETE", u"MERGE", u"TRUNCATE", u"DROP", u"ALTER",
    u"CREATE", u"EXEC", u"GRANT", u"REVOKE", u"DENY", u"BULK INSERT", u"RESTORE",
    u"BACKUP", u"DBCC", u"KILL", u"SHUTDOWN", u"RECONFIGURE", u"SELECT INTO",
};

enum class WordKind : std::uint8_t { Other, Changing, Harmless, Into, Output };

struct KnownWord {
    std::string_view word; // upper case
    WordKind kind;
    Label label;           // for changing words
};

// The changing words with their labels, the harmless words (which matter only as a
// batch's first word), and INTO and OUTPUT for the SELECT INTO rule.
constexpr KnownWord KnownWords[] = {
    {"INSERT", WordKind::Changing, InsertLabel},
    {"UPDATE", WordKind::Changing, UpdateLabel},
    {"DELETE", WordKind::Changing, DeleteLabel},
    {"MERGE", WordKind::Changing, MergeLabel},
    {"TRUNCATE", WordKind::Changing, TruncateLabel},
    {"DROP", WordKind::Changing, DropLabel},
    {"ALTER", WordKind::Changing, AlterLabel},
    {"CREATE", WordKind::Changing, CreateLabel},
    {"EXEC", WordKind::Changing, ExecLabel},
    {"EXECUTE", WordKind::Changing, ExecLabel},
    {"GRANT", WordKind::Changing, GrantLabel},
    {"REVOKE", WordKind::Changing, RevokeLabel},
    {"DENY", WordKind::Changing, DenyLabel},
    {"BULK", WordKind::Changing, BulkInsertLabel},
    {"RESTORE", WordKind::Changing, RestoreLabel},
    {"BACKUP", WordKind::Changing, BackupLabel},
    {"DBCC", WordKind::Changing, DbccLabel},
    {"KILL", WordKind::Changing, KillLabel},
    {"SHUTDOWN", WordKind::Changing, ShutdownLabel},
    {"RECONFIGURE", WordKind::Changing, ReconfigureLabel},

    {"SELECT", WordKind::Harmless, LabelCount},
    {"WITH", WordKind::Harmless, LabelCount},
    {"DECLARE", WordKind::Harmless, LabelCount},
    {"SET", WordKind::Harmless, LabelCount},
    {"PRINT", WordKind::Harmless, LabelCount},
    {"IF", WordKind::Harmless, LabelCount},
    {"ELSE", WordKind::Harmless, LabelCount},
    {"WHILE", WordKind::Harmless, LabelCount},
    {"BEGIN", WordKind::Harmless, LabelCount},
    {"END", WordKind::Harmless, LabelCount},
    {"USE", WordKind::Harmless, LabelCount},
    {"RAISERROR", WordKind::Harmless, LabelCount},
    {"THROW", WordKind::Harmless, LabelCount},
    {"RETURN", WordKind::Harmless, LabelCount},
    {"COMMIT", WordKind::Harmless, LabelCount},
    {"ROLLBACK", WordKind::Harmless, LabelCount},
    {"SAVE", WordKind::Harmless, LabelCount},
    {"WAITFOR", WordKind::Harmless, LabelCount},
    {"BREAK", WordKind::Harmless, LabelCount},
    {"CONTINUE", WordKind::Harmless, LabelCount},
    {"GOTO", WordKind::Harmless, LabelCount},
    {"OPEN", WordKind::Harmless, LabelCount},
    {"FETCH", WordKind::Harmless, LabelCount},
    {"CLOSE", WordKind::Harmless, LabelCount},
    {"DEALLOCATE", WordKind::Harmless, LabelCount},
    {"READTEXT", WordKind::Harmless, LabelCount},
    {"CHECKPOINT", WordKind::Harmless, LabelCount},

    {"INTO", WordKind::Into, LabelCount},
    {"OUTPUT", WordKind::Output, LabelCount},
};

constexpr std::size_t LongestKnownWord = 11;

// A word of up to 11 plain letters, upper-cased and packed into two integers, so known
// words compare as numbers rather than as text.
struct WordKey {
    std::uint64_t head = 0; // letters 1 to 8
    std::uint64_t tail = 0; // letters 9 to 11
    friend constexpr bool operator==(const WordKey &, const WordKey &) = default;
};

constexpr WordKey keyOf(std::string_view upper)
{
    WordKey key;
    for (std::size_t k = 0; k < upper.size(); ++k) {
        const std::uint64_t letter = std::uint8_t(upper[k]);
        if (k < 8)
            key.head |= letter << (8 * k);
        else
            key.tail |= letter << (8 * (k - 8));
    }
    return key;
}

constexpr std::size_t HashSlots = 256; // a power of two, well above the 49 known words

constexpr std::size_t slotOf(const WordKey &key)
{
    const std::uint64_t mixed = key.head * 0x9E3779B97F4A7C15ull ^ (key.tail + 1) * 0xC2B2AE3D27D4EB4Full;
    return std::size_t(mixed >> 56) & (HashSlots - 1);
}

// Open addressing over the known words; a slot holds an index into KnownWords plus one,
// or 0 when empty.
struct KnownWordTable {
    std::array<WordKey, HashSlots> keys{};
    std::array<std::uint8_t, HashSlots> entries{};
};

constexpr KnownWordTable BuildTable()
{
    KnownWordTable table;
    for (std::size_t k = 0; k < std::size(KnownWords); ++k) {
        const WordKey key = keyOf(KnownWords[k].word);
        std::size_t slot = slotOf(key);
        while (table.entries[slot] != 0)
            slot = (slot + 1) & (HashSlots - 1);
        table.keys[slot] = key;
        table.entries[slot] = std::uint8_t(k + 1);
    }
    return table;
}

constexpr KnownWordTable WordTable = BuildTable();

// Word characters: letters (any Unicode letter), "_", "@" and "#" may start a word;
// Unicode numbers and "$" may also continue one.
enum : std::uint8_t { StartsWord = 1, ContinuesWord = 2 };

constexpr std::array<std::uint8_t, 128> AsciiWordClass = [] {
    std::array<std::uint8_t, 128> table{};
    for (char c = 'A'; c <= 'Z'; ++c)
        table[std::size_t(c)] = StartsWord | ContinuesWord;
    for (char c = 'a'; c <= 'z'; ++c)
        table[std::size_t(c)] = StartsWord | ContinuesWord;
    for (char c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = ContinuesWord;
    table[std::size_t('_')] = StartsWord | ContinuesWord;
    table[std::size_t('@')] = StartsWord | ContinuesWord;
    table[std::size_t('#')] = StartsWord | ContinuesWord;
    table[std::size_t('$')] = ContinuesWord;
    return table;
}();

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

inline std::uint8_t wordClass(char32_t c) noexcept
{
    if (c < 128)
        return AsciiWordClass[c];
    if (QChar::isLetter(c))
        return StartsWord | ContinuesWord;
    if (QChar::isNumber(c))
        return ContinuesWord;
    return 0;
}

// Walks the words of a stretch of text from left to right.
class WordScanner
{
public:
    WordScanner(const char16_t *text, qsizetype from, qsizetype to) noexcept
        : m_text(text), m_size(to), m_position(from)
    {
    }

    // The next word, or false when there is none.
    bool Next(QStringView &word) noexcept
    {
        qsizetype i = m_position;
        qsizetype units = 1;
        for (;;) {
            if (i >= m_size) {
                m_position = i;
                return false;
            }
            const char16_t c = m_text[i];
            if (c < 128) {
                if (AsciiWordClass[c] & StartsWord)
                    break;
                ++i;
                continue;
            }
            if (wordClass(codePointAt(m_text, m_size, i, units)) & StartsWord)
                break;
            i += units;
        }
        const qsizetype start = i;
        for (;;) {
            if (i >= m_size)
                break;
            const char16_t c = m_text[i];
            if (c < 128) {
                if (!(AsciiWordClass[c] & ContinuesWord))
                    break;
                ++i;
                continue;
            }
            if (!(wordClass(codePointAt(m_text, m_size, i, units)) & ContinuesWord))
                break;
            i += units;
        }
        m_position = i;
        word = QStringView(m_text + start, i - start);
        return true;
    }

private:
    const char16_t *m_text;
    qsizetype m_size;
    qsizetype m_position;
};

// The known word that a word is, compared ignoring letter case; null when it is none.
// Every known word is plain ASCII letters, so nothing else needs case folding.
const KnownWord *knownWord(QStringView word) noexcept
{
    const qsizetype length = word.size();
    if (length < 2 || length > qsizetype(LongestKnownWord))
        return nullptr;
    const char16_t *s = word.utf16();
    WordKey key;
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t c = s[k];
        const char16_t upper = c & ~char16_t(0x20);
        if (upper < u'A' || upper > u'Z' || (c & 0xFF80) != 0)
            return nullptr;
        if (k < 8)
            key.head |= std::uint64_t(upper) << (8 * k);
        else
            key.tail |= std::uint64_t(upper) << (8 * (k - 8));
    }
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (HashSlots - 1)) {
        const std::uint8_t entry = WordTable.entries[slot];
        if (entry == 0)
            return nullptr;
        if (WordTable.keys[slot] == key)
            return &KnownWords[entry - 1];
    }
}

inline WordKind kindOf(const KnownWord *word) noexcept
{
    return word ? word->kind : WordKind::Other;
}

inline bool isInsertOrMerge(const KnownWord *word) noexcept
{
    return word && word->kind == WordKind::Changing && (word->label == InsertLabel || word->label == MergeLabel);
}

// The labels found so far, each once, in first-seen order.
class Labels
{
public:
    void Add(Label label)
    {
        const std::uint32_t bit = 1u << label;
        if (m_seen & bit)
            return;
        m_seen |= bit;
        m_order.append(QString::fromUtf16(LabelTexts[label].data(), qsizetype(LabelTexts[label].size())));
    }

    QStringList Take() { return std::move(m_order); }

private:
    std::uint32_t m_seen = 0;
    QStringList m_order;
};

// The rules over one batch, fed its words in order.
class BatchRules
{
public:
    explicit BatchRules(Labels &labels) noexcept : m_labels(labels) { }

    void Take(QStringView word)
    {
        const KnownWord *known = knownWord(word);
        const WordKind kind = kindOf(known);
        if (m_isFirst) {
            qsizetype units = 1;
            // A batch that starts with a name other than a keyword calls that procedure.
            if (QChar::isLetter(codePointAt(word.utf16(), word.size(), 0, units)) && kind != WordKind::Harmless
                && kind != WordKind::Changing)
                m_labels.Add(ExecLabel);
        }

        if (kind == WordKind::Changing)
            m_labels.Add(known->label);
        else if (kind == WordKind::Into && !intoBelongsTo())
            m_labels.Add(SelectIntoLabel);

        m_isFirst = false;
        m_previousIsInsertOrMerge = isInsertOrMerge(known);
        m_outputSeen = m_outputSeen || kind == WordKind::Output;
    }

private:
    // IntoBelongsTo, kept as running state: the word before and whether OUTPUT came earlier.
    bool intoBelongsTo() const noexcept { return !m_isFirst && (m_previousIsInsertOrMerge || m_outputSeen); }

    Labels &m_labels;
    bool m_isFirst = true;
    bool m_previousIsInsertOrMerge = false;
    bool m_outputSeen = false;
};

// Feeds the words of one batch, blanked on its own, to the rules. The words lie in the
// stretches of code between comments and quoted text, so no blanked copy is needed.
void findInBatch(QStringView batch, Labels &labels)
{
    BatchRules rules(labels);
    SqlCode::Cursor cursor(batch);
    qsizetype start = 0;
    qsizetype end = 0;
    while (cursor.NextCode(batch.size(), start, end)) {
        WordScanner scanner(batch.utf16(), start, end);
        QStringView word;
        while (scanner.Next(word))
            rules.Take(word);
    }
}

bool isWord(QStringView word, std::string_view upper) noexcept
{
    const KnownWord *entry = knownWord(word);
    return entry && entry->word == upper;
}

}

QStringList ScriptChanges::Find(QStringView script)
{
    Labels labels;
    ScriptSplitter::Walk(script, [&labels](QStringView batch, qint32, qint32) { findInBatch(batch, labels); });
    return labels.Take();
}

QList<QStringView> ScriptChanges::Words(QStringView masked)
{
    QList<QStringView> words;
    WordScanner scanner(masked.utf16(), 0, masked.size());
    QStringView word;
    while (scanner.Next(word))
        words.append(word);
    return words;
}

bool ScriptChanges::IntoBelongsTo(const QList<QStringView> &words, qsizetype index)
{
    if (index <= 0 || index >= words.size())
        return false;
    if (isWord(words[index - 1], "INSERT") || isWord(words[index - 1], "MERGE"))
        return true;
    for (qsizetype k = 0; k < index; ++k) {
        if (isWord(words[k], "OUTPUT"))
            return true;
    }
    return false;
}

}
