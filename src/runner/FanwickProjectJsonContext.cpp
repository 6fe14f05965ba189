#include "runner/FanwickProjectJsonContext.h"

#include "runner/FanwickProjectCase.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>

#include <QChar>

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace json = boost::json;

namespace Tarnwell::Fanwick {

namespace {

// ---------------------------------------------------------------------------------------
// The contract: for each type, its members with their keys, in writing order.

template <typename Record, typename Value>
struct Member {
    std::string_view key;
    Value Record::*field;
};

template <typename Record>
struct Contract;

template <>
struct Contract<FanwickProjectDatabase> {
    using R = FanwickProjectDatabase;
    static constexpr auto members = std::make_tuple(
        Member<R, std::optional<QString>>{"server", &R::Server},
        Member<R, std::optional<QString>>{"database", &R::Database},
        Member<R, std::optional<QString>>{"signIn", &R::SignIn},
        Member<R, std::optional<QString>>{"user", &R::User},
        Member<R, std::optional<bool>>{"trustServerCertificate", &R::TrustServerCertificate});
};

template <>
struct Contract<FanwickProjectFile> {
    using R = FanwickProjectFile;
    static constexpr auto members = std::make_tuple(
        Member<R, std::optional<QString>>{"name", &R::Name},
        Member<R, std::optional<std::vector<std::optional<FanwickProjectDatabase>>>>{"databases", &R::Databases},
        Member<R, std::optional<QString>>{"script", &R::Script},
        Member<R, std::optional<bool>>{"stopOnFirstError", &R::StopOnFirstError},
        Member<R, std::optional<bool>>{"transactionPerDatabase", &R::TransactionPerDatabase},
        Member<R, std::optional<std::int32_t>>{"timeoutSeconds", &R::TimeoutSeconds},
        Member<R, std::optional<std::int32_t>>{"atATime", &R::AtATime},
        Member<R, std::optional<std::int32_t>>{"maxRows", &R::MaxRows});
};

// ---------------------------------------------------------------------------------------
// JSON paths: "$", then ".key" or "['key']" and "[index]" steps.

using Step = std::variant<std::string, std::size_t>;
using JsonPath = std::vector<Step>;

bool plainKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (c == u'.' || c == u'[' || c == u']' || c == u'\'' || c == u'"' || c == u'\\' || c.isSpace()
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString quotedKey(const QString &key)
{
    QString quoted = QStringLiteral("['");
    for (const QChar c : key) {
        if (c == u'\'' || c == u'\\') {
            quoted += u'\\';
            quoted += c;
        } else if (c.category() == QChar::Other_Control) {
            quoted += QStringLiteral("\\u") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            quoted += c;
        }
    }
    return quoted + QStringLiteral("']");
}

QString pathText(const JsonPath &path)
{
    QString text = QStringLiteral("$");
    for (const Step &step : path) {
        if (const std::size_t *index = std::get_if<std::size_t>(&step)) {
            text += u'[' + QString::number(*index) + u']';
            continue;
        }
        const QString key = QString::fromStdString(std::get<std::string>(step));
        text += plainKey(key) ? u'.' + key : quotedKey(key);
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// Positions. The parser says where it stopped but not where each value lies, so a light
// scan over text that the parser has already accepted finds them: it follows only the
// structure (containers, keys, element counts) and skips over strings, numbers, literals
// and comments without checking them. It never reads past the text and always moves
// forward, so text it was not meant for cannot hang or crash it.

bool isJsonSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skipComment(std::string_view text, std::size_t at) noexcept
{
    if (at + 1 >= text.size())
        return text.size();
    if (text[at + 1] == '/') {
        const std::size_t end = text.find('\n', at + 2);
        return end == std::string_view::npos ? text.size() : end + 1;
    }
    if (text[at + 1] == '*') {
        const std::size_t end = text.find("*/", at + 2);
        return end == std::string_view::npos ? text.size() : end + 2;
    }
    return at + 1;
}

std::size_t skipString(std::string_view text, std::size_t at) noexcept
{
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

std::size_t skipScalar(std::string_view text, std::size_t at) noexcept
{
    std::size_t i = at + 1;
    while (i < text.size() && !isJsonSpace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}'
           && text[i] != '/' && text[i] != ':')
        ++i;
    return i;
}

std::string decodeKey(std::string_view token)
{
    json::error_code error;
    const json::value key = json::parse(token, error);
    if (!error && key.is_string())
        return std::string(key.get_string());
    return std::string(token.substr(1, token.size() >= 2 ? token.size() - 2 : 0));
}

struct Frame {
    bool object = false;
    bool expectKey = false;
    bool hasKey = false;
    std::string key;
    std::size_t index = 0;
};

class JsonWalker
{
public:
    explicit JsonWalker(std::string_view text)
        : m_text(text)
    {
    }

    // The path of the value being read at the offset; absent before the document's value.
    std::optional<JsonPath> PathAt(std::size_t offset)
    {
        bool started = false;
        walk(offset, [&](std::size_t) { started = true; });
        if (!started)
            return std::nullopt;
        JsonPath path;
        for (const Frame &frame : m_stack) {
            if (!frame.object)
                path.emplace_back(frame.index);
            else if (frame.hasKey)
                path.emplace_back(frame.key);
        }
        return path;
    }

    // Where the value at the path starts; when a key appears more than once, the last.
    std::optional<std::size_t> OffsetOf(const JsonPath &path)
    {
        std::optional<std::size_t> found;
        walk(m_text.size(), [&](std::size_t at) {
            if (m_stack.size() == path.size() && matches(path))
                found = at;
        });
        return found;
    }

    // Where each member of the object at the path starts, by its key; one pass, however
    // many members there are.
    std::unordered_map<std::string, std::size_t> MemberOffsets(const JsonPath &objectPath)
    {
        std::unordered_map<std::string, std::size_t> offsets;
        walk(m_text.size(), [&](std::size_t at) {
            if (m_stack.size() == objectPath.size() + 1 && m_stack.back().object && m_stack.back().hasKey
                && matches(objectPath))
                offsets[m_stack.back().key] = at;
        });
        return offsets;
    }

private:
    // Whether the containers around the current place begin with the path's steps.
    bool matches(const JsonPath &path) const
    {
        for (std::size_t i = 0; i < path.size(); ++i) {
            const Frame &frame = m_stack[i];
            if (frame.object) {
                const std::string *key = std::get_if<std::string>(&path[i]);
                if (!key || !frame.hasKey || frame.key != *key)
                    return false;
            } else {
                const std::size_t *index = std::get_if<std::size_t>(&path[i]);
                if (!index || frame.index != *index)
                    return false;
            }
        }
        return true;
    }

    // Calls onValue(offset) at the start of each value before the limit, with m_stack
    // holding the containers around it.
    template <typename OnValue>
    void walk(std::size_t limit, OnValue &&onValue)
    {
        m_stack.clear();
        limit = std::min(limit, m_text.size());
        std::size_t at = 0;
        while (at < limit) {
            const char c = m_text[at];
            Frame *top = m_stack.empty() ? nullptr : &m_stack.back();
            if (isJsonSpace(c) || c == ':') {
                ++at;
            } else if (c == '/') {
                at = skipComment(m_text, at);
            } else if (c == '}' || c == ']') {
                if (top)
                    m_stack.pop_back();
                ++at;
            } else if (c == ',') {
                if (top && top->object)
                    top->expectKey = true;
                else if (top)
                    ++top->index;
                ++at;
            } else if (c == '"' && top && top->object && top->expectKey) {
                const std::size_t end = skipString(m_text, at);
                // A key that reading stopped inside has not been read.
                if (end > limit)
                    return;
                top->key = decodeKey(m_text.substr(at, end - at));
                top->hasKey = true;
                top->expectKey = false;
                at = end;
            } else {
                onValue(at);
                if (c == '{') {
                    m_stack.push_back(Frame{true, true});
                    ++at;
                } else if (c == '[') {
                    m_stack.push_back(Frame{});
                    ++at;
                } else if (c == '"') {
                    at = skipString(m_text, at);
                } else {
                    at = skipScalar(m_text, at);
                }
            }
        }
    }

    std::string_view m_text;
    std::vector<Frame> m_stack;
};

std::pair<std::int64_t, std::int64_t> lineAndColumn(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const auto line = std::int64_t(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lastBreak = before.rfind('\n');
    const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    return {line, std::int64_t(offset - lineStart) + 1};
}

FanwickProjectJsonContext::JsonException located(std::string_view text, std::size_t offset,
                                                  const std::optional<JsonPath> &path, const json::error_code &error)
{
    const auto [line, column] = lineAndColumn(text, offset);
    return FanwickProjectJsonContext::JsonException(QString::fromStdString(error.message()), offset, line, column,
                                                    path ? std::optional<QString>(pathText(*path)) : std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Reading a parsed document into the shape.

struct TypeError {
    JsonPath path;
    json::error code;
};

std::string asciiUpper(std::string_view key)
{
    std::string upper(key);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return upper;
}

std::string upperKeyOf(std::string_view key)
{
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii)
        return asciiUpper(key);
    return Detail::UpperCaseKey(QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString();
}

// Keys that differ only in letter case met without the text to tell which came last.
struct NeedsText {
};

class DocumentReader
{
public:
    // Without the text, keys that differ only in letter case throw NeedsText.
    explicit DocumentReader(std::optional<std::string_view> text)
    {
        if (text)
            m_walker.emplace(*text);
    }

    std::optional<FanwickProjectFile> Document(const json::value &root)
    {
        if (root.is_null())
            return std::nullopt;
        FanwickProjectFile file;
        readObject(root, file);
        return file;
    }

private:
    [[noreturn]] void fail(json::error code) { throw TypeError{m_path, code}; }

    template <typename Record>
    void readObject(const json::value &value, Record &record)
    {
        const json::object *object = value.if_object();
        if (!object)
            fail(json::error::not_object);
        std::vector<std::string> upperKeys;
        upperKeys.reserve(object->size());
        for (const json::key_value_pair &member : *object)
            upperKeys.push_back(upperKeyOf(member.key()));
        std::optional<std::unordered_map<std::string, std::size_t>> offsets;
        std::apply([&](const auto &...member) { (readMember(*object, upperKeys, offsets, member, record), ...); },
                   Contract<Record>::members);
    }

    template <typename Record, typename Value>
    void readMember(const json::object &object, const std::vector<std::string> &upperKeys,
                    std::optional<std::unordered_map<std::string, std::size_t>> &offsets,
                    const Member<Record, Value> &member, Record &record)
    {
        const json::key_value_pair *chosen = find(object, upperKeys, asciiUpper(member.key), offsets);
        if (!chosen)
            return;
        m_path.emplace_back(std::string(chosen->key()));
        readValue(chosen->value(), record.*(member.field));
        m_path.pop_back();
    }

    // The member whose key matches in any letter case. The parser keeps one member per
    // exact key (the last value); keys that differ only in letter case stay apart, and the
    // one written last in the text counts.
    const json::key_value_pair *find(const json::object &object, const std::vector<std::string> &upperKeys,
                                     const std::string &upperKey,
                                     std::optional<std::unordered_map<std::string, std::size_t>> &offsets)
    {
        const json::key_value_pair *chosen = nullptr;
        std::size_t index = 0;
        for (const json::key_value_pair &candidate : object) {
            if (upperKeys[index++] != upperKey)
                continue;
            if (!chosen) {
                chosen = &candidate;
                continue;
            }
            // Rare: only keys that differ in letter case alone need their places in the text.
            if (!m_walker)
                throw NeedsText{};
            if (!offsets)
                offsets = m_walker->MemberOffsets(m_path);
            if (offsetIn(*offsets, candidate) >= offsetIn(*offsets, *chosen))
                chosen = &candidate;
        }
        return chosen;
    }

    static std::size_t offsetIn(const std::unordered_map<std::string, std::size_t> &offsets,
                                const json::key_value_pair &member)
    {
        const auto found = offsets.find(std::string(member.key()));
        return found == offsets.end() ? 0 : found->second;
    }

    void readValue(const json::value &value, std::optional<QString> &out)
    {
        if (value.is_null()) {
            out.reset();
            return;
        }
        const json::string *text = value.if_string();
        if (!text)
            fail(json::error::not_string);
        out = QString::fromUtf8(text->data(), qsizetype(text->size()));
    }

    void readValue(const json::value &value, std::optional<bool> &out)
    {
        if (value.is_null()) {
            out.reset();
            return;
        }
        const bool *flag = value.if_bool();
        if (!flag)
            fail(json::error::not_bool);
        out = *flag;
    }

    void readValue(const json::value &value, std::optional<std::int32_t> &out)
    {
        if (value.is_null()) {
            out.reset();
            return;
        }
        if (const std::int64_t *number = value.if_int64()) {
            if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
                fail(json::error::not_exact);
            out = std::int32_t(*number);
            return;
        }
        // Above the 64-bit range, fractions and exponents all arrive as unsigned or double.
        fail(value.is_number() ? json::error::not_exact : json::error::not_number);
    }

    void readValue(const json::value &value, std::optional<std::vector<std::optional<FanwickProjectDatabase>>> &out)
    {
        if (value.is_null()) {
            out.reset();
            return;
        }
        const json::array *array = value.if_array();
        if (!array)
            fail(json::error::not_array);
        std::vector<std::optional<FanwickProjectDatabase>> databases;
        databases.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            m_path.emplace_back(i);
            const json::value &element = (*array)[i];
            if (element.is_null()) {
                databases.emplace_back();
            } else {
                FanwickProjectDatabase database;
                readObject(element, database);
                databases.emplace_back(std::move(database));
            }
            m_path.pop_back();
        }
        out = std::move(databases);
    }

    std::optional<JsonWalker> m_walker;
    JsonPath m_path;
};

// ---------------------------------------------------------------------------------------
// Writing.

void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

class Writer
{
public:
    std::string Text;

    template <typename Record>
    void WriteObject(const Record &record, int depth)
    {
        Text += '{';
        bool any = false;
        std::apply([&](const auto &...member) { (writeMember(record, member, depth, any), ...); },
                   Contract<Record>::members);
        if (any)
            newLine(depth);
        Text += '}';
    }

private:
    template <typename Record, typename Value>
    void writeMember(const Record &record, const Member<Record, Value> &member, int depth, bool &any)
    {
        const Value &value = record.*(member.field);
        if (!value)
            return;
        if (any)
            Text += ',';
        any = true;
        newLine(depth + 1);
        writeText(QString::fromLatin1(member.key.data(), qsizetype(member.key.size())));
        Text += ": ";
        writeValue(*value, depth + 1);
    }

    void newLine(int depth)
    {
        Text += "\r\n";
        Text.append(std::size_t(depth) * 2, ' ');
    }

    // Only what JSON requires is escaped; letters outside ASCII and characters such as
    // < > & ' stay as they are, so the file stays readable.
    void writeText(QStringView text)
    {
        Text += '"';
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            char32_t point = c.unicode();
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                point = QChar::surrogateToUcs4(c, text[i + 1]);
                ++i;
            } else if (c.isSurrogate()) {
                point = QChar::ReplacementCharacter;
            }
            if (point == '"' || point == '\\') {
                Text += '\\';
                Text += char(point);
            } else if (QChar::category(point) == QChar::Other_Control) {
                static constexpr char hex[] = "0123456789ABCDEF";
                Text += "\\u00";
                Text += hex[(point >> 4) & 0xF];
                Text += hex[point & 0xF];
            } else {
                appendUtf8(Text, point);
            }
        }
        Text += '"';
    }

    void writeValue(const QString &text, int) { writeText(text); }
    void writeValue(bool flag, int) { Text += flag ? "true" : "false"; }
    void writeValue(std::int32_t number, int) { Text += std::to_string(number); }
    void writeValue(const std::vector<std::optional<FanwickProjectDatabase>> &databases, int depth)
    {
        if (databases.empty()) {
            Text += "[]";
            return;
        }
        Text += '[';
        bool first = true;
        for (const std::optional<FanwickProjectDatabase> &database : databases) {
            if (!first)
                Text += ',';
            first = false;
            newLine(depth + 1);
            if (database)
                WriteObject(*database, depth + 1);
            else
                Text += "null";
        }
        newLine(depth);
        Text += ']';
    }
};

}

FanwickProjectJsonContext::JsonException::JsonException(QString message, std::size_t offset, std::int64_t line,
                                                         std::int64_t column, std::optional<QString> path)
    : Exception(std::move(message))
    , m_offset(offset)
    , m_line(line)
    , m_column(column)
    , m_path(std::move(path))
{
}

namespace {

json::parse_options parseOptions()
{
    json::parse_options options;
    options.max_depth = FanwickProjectJsonContext::MaxDepth;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    return options;
}

}

std::optional<FanwickProjectFile> FanwickProjectJsonContext::Read(std::string_view utf8)
{
    // The document only lives while it is read into the file: one growing arena holds it
    // in far less memory and time than an allocation per value.
    json::monotonic_resource arena;
    json::stream_parser parser({}, parseOptions());
    parser.reset(&arena);
    json::error_code error;
    // write() stops at the first error and reports the bytes it took before it; an error
    // that only the end of the text shows (an open string, object or comment) lies there.
    std::size_t used = parser.write(utf8.data(), utf8.size(), error);
    if (!error) {
        parser.finish(error);
        used = utf8.size();
    }
    if (error) {
        used = std::min(used, utf8.size());
        throw located(utf8, used, JsonWalker(utf8).PathAt(used), error);
    }
    const json::value root = parser.release();
    try {
        return DocumentReader(utf8).Document(root);
    } catch (const TypeError &typeError) {
        const std::size_t at = JsonWalker(utf8).OffsetOf(typeError.path).value_or(0);
        throw located(utf8, at, typeError.path, json::make_error_code(typeError.code));
    }
}

// Builds the file from the parser's events, one database at a time. Gives up (the parser
// then stops with an error) on anything Read would refuse or that needs the text's places.
class FanwickProjectJsonContext::Reader::Handler
{
public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    explicit Handler(DatabaseRead onDatabase)
        : m_onDatabase(std::move(onDatabase))
    {
    }

    FanwickProjectFile File;

    bool on_document_begin(json::error_code &) { return true; }
    bool on_document_end(json::error_code &) { return true; }
    bool on_comment_part(json::string_view, json::error_code &) { return true; }
    bool on_comment(json::string_view, json::error_code &) { return true; }
    bool on_number_part(json::string_view, json::error_code &) { return true; }

    bool on_object_begin(json::error_code &error)
    {
        if (m_skip > 0 || m_slot.kind == Slot::Ignore) {
            ++m_skip;
            return true;
        }
        if (m_place == Place::Outside) {
            m_place = Place::Root;
            return true;
        }
        if (m_place == Place::Databases) {
            m_place = Place::Database;
            m_database = FanwickProjectDatabase();
            m_seenInDatabase = 0;
            return true;
        }
        return giveUp(error);
    }

    bool on_object_end(std::size_t, json::error_code &error)
    {
        if (m_skip > 0)
            return skipped();
        if (m_place == Place::Database) {
            m_place = Place::Databases;
            if (!m_onDatabase(std::move(m_database)))
                return giveUp(error);
            return true;
        }
        m_place = Place::Done;
        return true;
    }

    bool on_array_begin(json::error_code &error)
    {
        if (m_skip > 0 || m_slot.kind == Slot::Ignore) {
            ++m_skip;
            return true;
        }
        if (m_place == Place::Root && m_slot.kind == Slot::Databases) {
            m_slot = {};
            m_place = Place::Databases;
            return true;
        }
        return giveUp(error);
    }

    bool on_array_end(std::size_t, json::error_code &)
    {
        if (m_skip > 0)
            return skipped();
        m_place = Place::Root;
        return true;
    }

    bool on_key_part(json::string_view part, std::size_t, json::error_code &)
    {
        m_pending.append(part.data(), part.size());
        return true;
    }

    bool on_key(json::string_view last, std::size_t, json::error_code &error)
    {
        if (m_skip > 0) {
            m_pending.clear();
            return true;
        }
        std::string_view key(last.data(), last.size());
        if (!m_pending.empty()) {
            m_pending.append(last.data(), last.size());
            key = m_pending;
        }
        const bool matched = m_place == Place::Root ? choose<FanwickProjectFile>(key, File, m_seenInRoot)
                                                    : choose<FanwickProjectDatabase>(key, m_database, m_seenInDatabase);
        m_pending.clear();
        return matched || giveUp(error);
    }

    bool on_string_part(json::string_view part, std::size_t, json::error_code &)
    {
        if (m_skip == 0)
            m_pending.append(part.data(), part.size());
        return true;
    }

    bool on_string(json::string_view last, std::size_t, json::error_code &error)
    {
        if (m_skip > 0)
            return true;
        if (m_slot.kind == Slot::Text) {
            if (m_pending.empty()) {
                *m_slot.text = QString::fromUtf8(last.data(), qsizetype(last.size()));
            } else {
                m_pending.append(last.data(), last.size());
                *m_slot.text = QString::fromUtf8(m_pending.data(), qsizetype(m_pending.size()));
                m_pending.clear();
            }
            return valueRead();
        }
        m_pending.clear();
        return scalar(error);
    }

    bool on_int64(std::int64_t number, json::string_view, json::error_code &error)
    {
        if (m_skip > 0)
            return true;
        if (m_slot.kind == Slot::Number && number >= std::numeric_limits<std::int32_t>::min()
            && number <= std::numeric_limits<std::int32_t>::max()) {
            *m_slot.number = std::int32_t(number);
            return valueRead();
        }
        return scalar(error);
    }

    bool on_uint64(std::uint64_t, json::string_view, json::error_code &error) { return m_skip > 0 || scalar(error); }
    bool on_double(double, json::string_view, json::error_code &error) { return m_skip > 0 || scalar(error); }

    bool on_bool(bool flag, json::error_code &error)
    {
        if (m_skip > 0)
            return true;
        if (m_slot.kind == Slot::Flag) {
            *m_slot.flag = flag;
            return valueRead();
        }
        return scalar(error);
    }

    bool on_null(json::error_code &error)
    {
        if (m_skip > 0)
            return true;
        // A null member counts as absent, a null element of "databases" as none.
        if (m_place == Place::Databases)
            return true;
        switch (m_slot.kind) {
        case Slot::Text:
            m_slot.text->reset();
            return valueRead();
        case Slot::Flag:
            m_slot.flag->reset();
            return valueRead();
        case Slot::Number:
            m_slot.number->reset();
            return valueRead();
        case Slot::Databases:
        case Slot::Ignore:
            return valueRead();
        case Slot::None:
            break;
        }
        return giveUp(error);
    }

private:
    enum class Place { Outside, Root, Databases, Database, Done };

    // Where the next value goes.
    struct Slot {
        enum Kind { None, Ignore, Text, Flag, Number, Databases } kind = None;
        std::optional<QString> *text = nullptr;
        std::optional<bool> *flag = nullptr;
        std::optional<std::int32_t> *number = nullptr;
    };

    static bool sameKey(std::string_view key, std::string_view contractKey)
    {
        if (key.size() != contractKey.size())
            return false;
        for (std::size_t i = 0; i < key.size(); ++i) {
            char c = key[i];
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            char d = contractKey[i];
            if (d >= 'a' && d <= 'z')
                d = char(d - 'a' + 'A');
            if (c != d)
                return false;
        }
        return true;
    }

    void bind(std::optional<QString> &field) { m_slot = {Slot::Text, &field, nullptr, nullptr}; }
    void bind(std::optional<bool> &field) { m_slot = {Slot::Flag, nullptr, &field, nullptr}; }
    void bind(std::optional<std::int32_t> &field) { m_slot = {Slot::Number, nullptr, nullptr, &field}; }
    void bind(std::optional<std::vector<std::optional<FanwickProjectDatabase>>> &) { m_slot = {Slot::Databases}; }

    // Points the slot at the member the key names. False for a member met before in any
    // letter case, or a key outside ASCII that letter case rules might map onto one.
    template <typename Record>
    bool choose(std::string_view key, Record &record, std::uint32_t &seen)
    {
        if (!std::all_of(key.begin(), key.end(), [](char c) { return (unsigned char)c < 0x80; }))
            return false;
        m_slot = {Slot::Ignore};
        bool fresh = true;
        std::uint32_t index = 0;
        const auto match = [&](const auto &member) {
            const std::uint32_t bit = 1u << index++;
            if (!sameKey(key, member.key))
                return;
            fresh = !(seen & bit);
            seen |= bit;
            bind(record.*(member.field));
        };
        std::apply([&](const auto &...member) { (match(member), ...); }, Contract<Record>::members);
        return fresh;
    }

    bool valueRead()
    {
        m_slot = {};
        return true;
    }

    // A value that is neither a container nor of its member's type: fine for an unknown key.
    bool scalar(json::error_code &error)
    {
        if (m_slot.kind == Slot::Ignore)
            return valueRead();
        return giveUp(error);
    }

    bool skipped()
    {
        if (--m_skip == 0)
            m_slot = {};
        return true;
    }

    bool giveUp(json::error_code &error)
    {
        error = json::make_error_code(json::error::syntax);
        return false;
    }

    DatabaseRead m_onDatabase;
    Place m_place = Place::Outside;
    Slot m_slot;
    // Depth inside a value of a key that is not read.
    std::size_t m_skip = 0;
    std::uint32_t m_seenInRoot = 0;
    std::uint32_t m_seenInDatabase = 0;
    FanwickProjectDatabase m_database;
    std::string m_pending;
};

struct FanwickProjectJsonContext::Reader::State {
    json::basic_parser<Handler> parser;
    bool failed = false;

    explicit State(DatabaseRead onDatabase)
        : parser(parseOptions(), std::move(onDatabase))
    {
    }
};

FanwickProjectJsonContext::Reader::Reader(DatabaseRead onDatabase)
    : m_state(std::make_unique<State>(std::move(onDatabase)))
{
}

FanwickProjectJsonContext::Reader::~Reader() = default;

bool FanwickProjectJsonContext::Reader::Write(std::string_view utf8)
{
    if (m_state->failed)
        return false;
    json::error_code error;
    const std::size_t used = m_state->parser.write_some(true, utf8.data(), utf8.size(), error);
    // Text after the document's end is an error too.
    m_state->failed = bool(error) || used != utf8.size();
    return !m_state->failed;
}

bool FanwickProjectJsonContext::Reader::Finish(FanwickProjectFile &file)
{
    if (m_state->failed)
        return false;
    json::error_code error;
    m_state->parser.write_some(false, nullptr, 0, error);
    m_state->failed = true;
    if (error || !m_state->parser.done())
        return false;
    file = std::move(m_state->parser.handler().File);
    return true;
}

std::string FanwickProjectJsonContext::Write(const FanwickProjectFile &file)
{
    Writer writer;
    writer.WriteObject(file, 0);
    return std::move(writer.Text);
}

}
