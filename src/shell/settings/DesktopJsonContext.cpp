#include "shell/settings/DesktopJsonContext.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <limits>

namespace Tarnwell::Desktop::Settings {

namespace {

using JsonException = DesktopJsonContext::JsonException;

constexpr std::array<const char *, 3> ThemeNames = {"System", "Light", "Dark"};
// Deep enough for any value an older or newer program could have left under a key we skip.
constexpr std::size_t MaxDepth = 64;

QString KeyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

std::optional<QString> TextValue(const boost::json::value &value, std::string_view key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw JsonException(QStringLiteral("The value of \"%1\" is not a text or null.").arg(KeyText(key)));
    const boost::json::string &text = value.get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool BoolValue(const boost::json::value &value, std::string_view key)
{
    if (!value.is_bool())
        throw JsonException(QStringLiteral("The value of \"%1\" is not true or false.").arg(KeyText(key)));
    return value.get_bool();
}

ThemeChoice ThemeValue(const boost::json::value &value)
{
    if (value.is_string()) {
        const boost::json::string &text = value.get_string();
        const QString name = QString::fromUtf8(text.data(), qsizetype(text.size()));
        for (std::size_t i = 0; i < ThemeNames.size(); ++i)
            if (name.compare(QLatin1StringView(ThemeNames[i]), Qt::CaseInsensitive) == 0)
                return ThemeChoice(int(i));
    } else if (value.is_int64()) {
        const std::int64_t number = value.get_int64();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return ThemeChoice(int(number));
    }
    throw JsonException(QStringLiteral("The value of \"theme\" is not a theme."));
}

void AppendUnicodeEscape(QString &out, char16_t unit)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out += QLatin1StringView("\\u");
    out += QLatin1Char(hex[(unit >> 12) & 0xF]);
    out += QLatin1Char(hex[(unit >> 8) & 0xF]);
    out += QLatin1Char(hex[(unit >> 4) & 0xF]);
    out += QLatin1Char(hex[unit & 0xF]);
}

void AppendText(QString &out, const std::optional<QString> &text)
{
    if (!text) {
        out += QLatin1StringView("null");
        return;
    }
    out += QLatin1Char('"');
    const QString &value = *text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        char16_t unit = value.at(i).unicode();
        switch (unit) {
        case u'\\': out += QLatin1StringView("\\\\"); continue;
        case u'\b': out += QLatin1StringView("\\b"); continue;
        case u'\f': out += QLatin1StringView("\\f"); continue;
        case u'\n': out += QLatin1StringView("\\n"); continue;
        case u'\r': out += QLatin1StringView("\\r"); continue;
        case u'\t': out += QLatin1StringView("\\t"); continue;
        // Sensitive in HTML, so the file stays inert when pasted into a page.
        case u'"': case u'&': case u'\'': case u'+': case u'<': case u'>': case u'`':
            AppendUnicodeEscape(out, unit);
            continue;
        default:
            break;
        }
        if (QChar::isHighSurrogate(unit) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            AppendUnicodeEscape(out, unit);
            AppendUnicodeEscape(out, value.at(++i).unicode());
            continue;
        }
        // A lone surrogate would make a file that no strict reader accepts.
        if (QChar::isSurrogate(unit))
            unit = 0xFFFD;
        if (unit < 0x20 || unit > 0x7E)
            AppendUnicodeEscape(out, unit);
        else
            out += QChar(unit);
    }
    out += QLatin1Char('"');
}

QString ThemeText(ThemeChoice theme)
{
    const int number = int(theme);
    if (number >= 0 && std::size_t(number) < ThemeNames.size())
        return QLatin1Char('"') + QLatin1StringView(ThemeNames[std::size_t(number)]) + QLatin1Char('"');
    // A number the file brought that names no theme goes back as the number.
    return QString::number(number);
}

}

std::optional<DesktopSettings> DesktopJsonContext::Read(QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);

    boost::json::parse_options options;
    options.max_depth = MaxDepth;
    boost::system::error_code error;
    const boost::json::value document =
        boost::json::parse(boost::json::string_view(utf8.data(), std::size_t(utf8.size())), error, {}, options);
    if (error)
        throw JsonException(QString::fromStdString(error.message()));
    if (document.is_null())
        return std::nullopt;
    if (!document.is_object())
        throw JsonException(QStringLiteral("The settings are not a JSON object."));

    DesktopSettings settings;
    for (const boost::json::key_value_pair &member : document.get_object()) {
        const std::string_view key = member.key();
        const boost::json::value &value = member.value();
        if (key == "tenantId")
            settings.TenantId = TextValue(value, key);
        else if (key == "rulesFile")
            settings.RulesFile = TextValue(value, key);
        else if (key == "useAzureCli")
            settings.UseAzureCli = BoolValue(value, key);
        else if (key == "theme")
            settings.Theme = ThemeValue(value);
        else if (key == "diagnostics")
            settings.Diagnostics = BoolValue(value, key);
    }
    return settings;
}

QString DesktopJsonContext::Write(const DesktopSettings &settings)
{
    auto boolText = [](bool value) { return QLatin1StringView(value ? "true" : "false"); };
    QString out = QStringLiteral("{\r\n  \"tenantId\": ");
    AppendText(out, settings.TenantId);
    out += QLatin1StringView(",\r\n  \"rulesFile\": ");
    AppendText(out, settings.RulesFile);
    out += QLatin1StringView(",\r\n  \"useAzureCli\": ") + boolText(settings.UseAzureCli);
    out += QLatin1StringView(",\r\n  \"theme\": ") + ThemeText(settings.Theme);
    out += QLatin1StringView(",\r\n  \"diagnostics\": ") + boolText(settings.Diagnostics);
    out += QLatin1StringView("\r\n}");
    return out;
}

}
