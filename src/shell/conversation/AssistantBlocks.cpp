#include "shell/conversation/AssistantBlocks.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace Tarnwell::Desktop::ViewModels {

namespace {

constexpr QStringView Fence = u"```";
constexpr QChar Backtick = u'`';

// One top-level member of a JSON object as the input wrote it.
struct RawMember
{
    std::string_view Name;  // the quoted name
    std::string_view Value; // the value's whole text
};

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsJsonSpace(text[at]))
        ++at;
    return at;
}

// From an opening quote to just past its closing quote.
std::size_t SkipString(std::string_view text, std::size_t at)
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

std::size_t SkipValue(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return at;
    if (text[at] == '"')
        return SkipString(text, at);
    if (text[at] == '{' || text[at] == '[') {
        int depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = SkipString(text, at);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return at + 1;
            ++at;
        }
        return at;
    }
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !IsJsonSpace(text[at]))
        ++at;
    return at;
}

// The members of the object that the text holds; the text must already be known to be
// one valid JSON object.
QList<RawMember> MembersOf(std::string_view text)
{
    QList<RawMember> members;
    std::size_t at = SkipSpace(text, 0) + 1; // past "{"
    for (;;) {
        at = SkipSpace(text, at);
        if (at >= text.size() || text[at] != '"')
            return members;
        const std::size_t nameEnd = SkipString(text, at);
        RawMember member;
        member.Name = text.substr(at, nameEnd - at);
        at = SkipSpace(text, SkipSpace(text, nameEnd) + 1); // past ":"
        const std::size_t valueEnd = SkipValue(text, at);
        member.Value = text.substr(at, valueEnd - at);
        members.append(member);
        at = SkipSpace(text, valueEnd);
        if (at >= text.size() || text[at] != ',')
            return members;
        ++at;
    }
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The content of a quoted JSON string, unescaped.
QString StringOf(std::string_view quoted)
{
    boost::json::error_code error;
    const boost::json::value value = boost::json::parse(quoted, error);
    if (error || !value.is_string())
        return {};
    const boost::json::string &content = value.get_string();
    return FromUtf8(std::string_view(content.data(), content.size()));
}

// The arguments as the UTF-8 text of a JSON object (blank counts as "{}"), or none when
// they are not one.
std::optional<std::string> ObjectText(const std::optional<QString> &arguments)
{
    const bool blank = !arguments || arguments->trimmed().isEmpty();
    std::string text = blank ? std::string("{}") : arguments->toStdString();
    boost::json::parse_options options;
    options.max_depth = 64;
    boost::json::error_code error;
    const boost::json::value value = boost::json::parse(text, error, {}, options);
    if (error || !value.is_object())
        return std::nullopt;
    return text;
}

}

QList<AssistantBlock> AssistantBlocks::Split(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));

    QList<AssistantBlock> blocks;
    QStringList prose;
    QStringList code;
    QString language;
    bool fenceOpen = false;
    for (const QString &line : lines) {
        if (!fenceOpen) {
            if (line.startsWith(Fence)) {
                AddProse(blocks, prose);
                code.clear();
                language = line.mid(Fence.size()).trimmed();
                fenceOpen = true;
            } else {
                prose.append(line);
            }
            continue;
        }
        if (line.trimmed() == Fence) {
            blocks.append({true, language, code.join(QLatin1Char('\n'))});
            fenceOpen = false;
            code.clear();
        } else {
            code.append(line);
        }
    }
    if (fenceOpen)
        blocks.append({true, language, code.join(QLatin1Char('\n'))});
    AddProse(blocks, prose);
    return blocks;
}

void AssistantBlocks::AddProse(QList<AssistantBlock> &blocks, QStringList &lines)
{
    const QString text = lines.join(QLatin1Char('\n')).trimmed();
    if (!text.isEmpty())
        blocks.append({false, QString(), text});
    lines.clear();
}

QString AssistantBlocks::ArgumentLines(const std::optional<QString> &arguments)
{
    const std::optional<std::string> text = ObjectText(arguments);
    if (!text)
        return arguments.value_or(QString());
    QStringList lines;
    for (const RawMember &member : MembersOf(*text)) {
        const QString value = member.Value.starts_with('"') ? StringOf(member.Value) : FromUtf8(member.Value);
        lines.append(StringOf(member.Name) + QStringLiteral(": ") + value);
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> AssistantBlocks::ScriptOf(const std::optional<QString> &arguments)
{
    const std::optional<std::string> text = ObjectText(arguments);
    if (!text)
        return std::nullopt;
    std::optional<QString> longest;
    for (const RawMember &member : MembersOf(*text)) {
        if (!member.Value.starts_with('"'))
            continue;
        QString value = StringOf(member.Value);
        if (!longest || value.size() > longest->size())
            longest = std::move(value);
    }
    if (!longest || !(longest->contains(QLatin1Char(' ')) || longest->contains(QLatin1Char('\n'))))
        return std::nullopt;
    return longest;
}

QList<AssistantSpan> AssistantBlocks::Spans(const QString &text)
{
    QList<AssistantSpan> spans;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype first = text.indexOf(Backtick, at);
        const qsizetype second = first < 0 ? -1 : text.indexOf(Backtick, first + 1);
        if (second < 0) {
            spans.append({false, text.mid(at)});
            break;
        }
        if (first > at)
            spans.append({false, text.mid(at, first - at)});
        if (second == first + 1)
            spans.append({false, QString(2, Backtick)});
        else
            spans.append({true, text.mid(first + 1, second - first - 1)});
        at = second + 1;
    }
    return spans;
}

}
