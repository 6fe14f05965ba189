#include "assistant/AssistantJsonContext.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <QString>

#include <utility>

namespace Tarnwell::Assistant {

namespace {

using JsonException = AssistantJsonContext::JsonException;

std::optional<QString> TextMember(const boost::json::object &object, std::string_view name)
{
    const boost::json::value *value = object.if_contains(name);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw JsonException(QStringLiteral("The member \"%1\" is not a string.").arg(QLatin1StringView(name)));
    const boost::json::string &text = value->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void AppendEscaped(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    auto unicodeEscape = [&](char16_t unit) {
        out += "\\u";
        out += hex[(unit >> 12) & 0xF];
        out += hex[(unit >> 8) & 0xF];
        out += hex[(unit >> 4) & 0xF];
        out += hex[unit & 0xF];
    };
    out += '"';
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'\\': out += "\\\\"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        // Sensitive in HTML, so a file pasted into a page stays inert.
        case u'"': case u'&': case u'\'': case u'+': case u'<': case u'>': case u'`':
            unicodeEscape(unit);
            continue;
        default:
            break;
        }
        if (unit < 0x20 || unit > 0x7E)
            unicodeEscape(unit);
        else
            out += char(unit);
    }
    out += '"';
}

}

std::optional<AssistantSettingsFile> AssistantJsonContext::Read(QByteArrayView utf8)
{
    boost::system::error_code error;
    const boost::json::value document =
        boost::json::parse(boost::json::string_view(utf8.data(), std::size_t(utf8.size())), error);
    if (error)
        throw JsonException(QString::fromStdString(error.message()));
    if (document.is_null())
        return std::nullopt;
    if (!document.is_object())
        throw JsonException(QStringLiteral("The settings are not a JSON object."));
    const boost::json::object &object = document.get_object();
    AssistantSettingsFile file;
    file.Provider = TextMember(object, "provider");
    file.Endpoint = TextMember(object, "endpoint");
    file.Model = TextMember(object, "model");
    return file;
}

QByteArray AssistantJsonContext::Write(const AssistantSettingsFile &file)
{
    const std::pair<const char *, const std::optional<QString> *> members[] = {
        {"provider", &file.Provider},
        {"endpoint", &file.Endpoint},
        {"model", &file.Model},
    };
    QByteArray out = "{";
    bool first = true;
    for (const auto &[name, value] : members) {
        if (!*value)
            continue;
        out += first ? "\r\n  \"" : ",\r\n  \"";
        out += name;
        out += "\": ";
        AppendEscaped(out, **value);
        first = false;
    }
    out += first ? "}\r\n" : "\r\n}\r\n";
    return out;
}

}
