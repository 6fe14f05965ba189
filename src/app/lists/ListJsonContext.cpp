#include "app/lists/ListJsonContext.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Lists {

namespace {

using JsonException = ListJsonContext::JsonException;
using Sql::SqlSignIn;
using Sql::SqlTarget;

// The sign-in kinds by number, as the file names them.
constexpr std::array<std::string_view, 3> SignInNames = {"Entra", "Windows", "SqlLogin"};
// Deep enough for anything a newer program may leave under a key this one skips.
constexpr std::size_t MaxDepth = 64;

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

boost::json::string ToUtf8(QString text)
{
    // A lone surrogate has no UTF-8 form; it is kept as a replacement character rather
    // than the question mark the conversion would put in its place.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

[[noreturn]] void Refuse(std::string_view key, const char *expected)
{
    throw JsonException(QStringLiteral("The value of \"%1\" is not %2.").arg(FromUtf8(key), QLatin1StringView(expected)));
}

std::optional<QString> TextValue(const boost::json::value &value, std::string_view key)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        Refuse(key, "a text or null");
    return FromUtf8(value.get_string());
}

bool BoolValue(const boost::json::value &value, std::string_view key)
{
    if (!value.is_bool())
        Refuse(key, "true or false");
    return value.get_bool();
}

std::int32_t IntValue(const boost::json::value &value, std::string_view key)
{
    // A fraction or an exponent parses as a double and is refused with everything else.
    if (value.is_int64()) {
        const std::int64_t number = value.get_int64();
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return std::int32_t(number);
    }
    Refuse(key, "a whole number in the 32-bit range");
}

SqlSignIn SignInValue(const boost::json::value &value)
{
    if (value.is_string()) {
        const QString name = FromUtf8(value.get_string());
        for (std::size_t i = 0; i < SignInNames.size(); ++i)
            if (name.compare(FromUtf8(SignInNames[i]), Qt::CaseInsensitive) == 0)
                return SqlSignIn(int(i));
    } else if (value.is_int64()) {
        // Only the three kinds: a number the program cannot run with makes the file damaged.
        const std::int64_t number = value.get_int64();
        if (number >= 0 && std::size_t(number) < SignInNames.size())
            return SqlSignIn(int(number));
    }
    Refuse("signIn", "a sign-in kind");
}

const boost::json::array *ArrayOrNull(const boost::json::value &value, std::string_view key)
{
    if (value.is_null())
        return nullptr;
    if (!value.is_array())
        Refuse(key, "a list or null");
    return &value.get_array();
}

const boost::json::object *ObjectOrNull(const boost::json::value &value, std::string_view key)
{
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        Refuse(key, "an object or null");
    return &value.get_object();
}

SqlTarget ReadTarget(const boost::json::object &object)
{
    std::optional<QString> server;
    std::optional<QString> database;
    SqlSignIn signIn = SqlSignIn::Entra;
    bool trust = false;
    std::optional<QString> userName;
    for (const boost::json::key_value_pair &member : object) {
        const std::string_view key = member.key();
        const boost::json::value &value = member.value();
        if (key == "server")
            server = TextValue(value, key);
        else if (key == "database")
            database = TextValue(value, key);
        else if (key == "signIn")
            signIn = SignInValue(value);
        else if (key == "trustServerCertificate")
            trust = BoolValue(value, key);
        else if (key == "userName")
            userName = TextValue(value, key);
    }
    // A missing server or database reads as empty, which the store's cleaning drops.
    return SqlTarget(server.value_or(QString()), database.value_or(QString()), signIn, trust, std::move(userName));
}

RunOptions ReadOptions(const boost::json::object &object)
{
    // Every member the object leaves out is false or 0, not the defaults of a new RunOptions.
    RunOptions options = RunOptions().WithAtATime(0).WithMaxRows(0);
    for (const boost::json::key_value_pair &member : object) {
        const std::string_view key = member.key();
        const boost::json::value &value = member.value();
        if (key == "stopOnFirstError")
            options = options.WithStopOnFirstError(BoolValue(value, key));
        else if (key == "transactionPerDatabase")
            options = options.WithTransactionPerDatabase(BoolValue(value, key));
        else if (key == "timeoutSeconds")
            options = options.WithTimeoutSeconds(IntValue(value, key));
        else if (key == "atATime")
            options = options.WithAtATime(IntValue(value, key));
        else if (key == "maxRows")
            options = options.WithMaxRows(IntValue(value, key));
    }
    return options;
}

SavedList ReadList(const boost::json::object &object)
{
    std::optional<QString> name;
    std::vector<SqlTarget> databases;
    std::optional<RunOptions> options;
    std::optional<QString> script;
    for (const boost::json::key_value_pair &member : object) {
        const std::string_view key = member.key();
        const boost::json::value &value = member.value();
        if (key == "name") {
            name = TextValue(value, key);
        } else if (key == "databases") {
            databases.clear();
            if (const boost::json::array *items = ArrayOrNull(value, key)) {
                for (const boost::json::value &item : *items)
                    if (const boost::json::object *target = ObjectOrNull(item, "databases"))
                        databases.push_back(ReadTarget(*target));
            }
        } else if (key == "options") {
            const boost::json::object *found = ObjectOrNull(value, key);
            options = found ? std::optional<RunOptions>(ReadOptions(*found)) : std::nullopt;
        } else if (key == "script") {
            script = TextValue(value, key);
        }
    }
    SavedList list = SavedList(name.value_or(QString())).WithScript(std::move(script));
    if (options)
        list = list.WithOptions(*options);
    if (!databases.empty())
        list = list.WithDatabases(SharedList<SqlTarget>(std::move(databases)));
    return list;
}

boost::json::object TargetObject(const SqlTarget &target)
{
    boost::json::object object;
    object["server"] = ToUtf8(target.Server());
    object["database"] = ToUtf8(target.Database());
    const int signIn = int(target.SignIn());
    if (signIn >= 0 && std::size_t(signIn) < SignInNames.size())
        object["signIn"] = SignInNames[std::size_t(signIn)];
    else
        object["signIn"] = signIn;
    object["trustServerCertificate"] = target.TrustServerCertificate();
    if (target.UserName())
        object["userName"] = ToUtf8(*target.UserName());
    return object;
}

boost::json::object OptionsObject(const RunOptions &options)
{
    boost::json::object object;
    object["stopOnFirstError"] = options.StopOnFirstError();
    object["transactionPerDatabase"] = options.TransactionPerDatabase();
    object["timeoutSeconds"] = options.TimeoutSeconds();
    object["atATime"] = options.AtATime();
    object["maxRows"] = options.MaxRows();
    return object;
}

boost::json::object ListObject(const SavedList &list)
{
    boost::json::object object;
    object["name"] = ToUtf8(list.Name());
    boost::json::array databases;
    for (const SqlTarget &target : list.Databases())
        databases.push_back(TargetObject(target));
    object["databases"] = std::move(databases);
    object["options"] = OptionsObject(list.Options());
    if (list.Script())
        object["script"] = ToUtf8(*list.Script());
    return object;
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

void AppendText(QString &out, std::string_view utf8)
{
    const QString text = FromUtf8(utf8);
    out += QLatin1Char('"');
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'"') {
            out += QLatin1StringView("\\\"");
            continue;
        }
        if (unit == u'\\') {
            out += QLatin1StringView("\\\\");
            continue;
        }
        // Sensitive in HTML, so the file stays inert when pasted into a page.
        const bool htmlSensitive = unit == u'<' || unit == u'>' || unit == u'&' || unit == u'\'' || unit == u'+'
            || unit == u'`';
        if (unit < 0x20 || unit > 0x7E || htmlSensitive)
            AppendUnicodeEscape(out, unit);
        else
            out += character;
    }
    out += QLatin1Char('"');
}

void AppendIndent(QString &out, int level)
{
    out += QString(level * 2, QLatin1Char(' '));
}

void AppendValue(QString &out, const boost::json::value &value, int level)
{
    switch (value.kind()) {
    case boost::json::kind::object: {
        const boost::json::object &object = value.get_object();
        if (object.empty()) {
            out += QLatin1StringView("{}");
            return;
        }
        out += QLatin1Char('{');
        bool first = true;
        for (const boost::json::key_value_pair &member : object) {
            out += QLatin1StringView(first ? "\r\n" : ",\r\n");
            first = false;
            AppendIndent(out, level + 1);
            AppendText(out, member.key());
            out += QLatin1StringView(": ");
            AppendValue(out, member.value(), level + 1);
        }
        out += QLatin1StringView("\r\n");
        AppendIndent(out, level);
        out += QLatin1Char('}');
        return;
    }
    case boost::json::kind::array: {
        const boost::json::array &array = value.get_array();
        if (array.empty()) {
            out += QLatin1StringView("[]");
            return;
        }
        out += QLatin1Char('[');
        bool first = true;
        for (const boost::json::value &item : array) {
            out += QLatin1StringView(first ? "\r\n" : ",\r\n");
            first = false;
            AppendIndent(out, level + 1);
            AppendValue(out, item, level + 1);
        }
        out += QLatin1StringView("\r\n");
        AppendIndent(out, level);
        out += QLatin1Char(']');
        return;
    }
    case boost::json::kind::string:
        AppendText(out, value.get_string());
        return;
    case boost::json::kind::bool_:
        out += QLatin1StringView(value.get_bool() ? "true" : "false");
        return;
    case boost::json::kind::int64:
        out += QString::number(value.get_int64());
        return;
    case boost::json::kind::uint64:
        out += QString::number(value.get_uint64());
        return;
    case boost::json::kind::double_:
    case boost::json::kind::null:
        // The file's shape holds neither.
        out += QLatin1StringView("null");
        return;
    }
}

}

ListFile ListJsonContext::Read(QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    Reader reader;
    reader.Write(utf8);
    return reader.Finish();
}

struct ListJsonContext::Reader::State
{
    // The document only lives while it is read into lists: one growing arena holds it in
    // far less memory and time than an allocation per value.
    boost::json::monotonic_resource arena;
    boost::json::stream_parser parser;

    static boost::json::parse_options Options()
    {
        boost::json::parse_options options;
        options.max_depth = MaxDepth;
        return options;
    }

    State()
        : parser({}, Options())
    {
        parser.reset(&arena);
    }
};

ListJsonContext::Reader::Reader()
    : m_state(std::make_unique<State>())
{
}

ListJsonContext::Reader::~Reader() = default;

void ListJsonContext::Reader::Write(QByteArrayView utf8)
{
    boost::system::error_code error;
    m_state->parser.write(utf8.data(), std::size_t(utf8.size()), error);
    if (error)
        throw JsonException(QString::fromStdString(error.message()));
}

ListFile ListJsonContext::Reader::Finish()
{
    boost::system::error_code error;
    m_state->parser.finish(error);
    if (error)
        throw JsonException(QString::fromStdString(error.message()));
    const boost::json::value document = m_state->parser.release();
    if (document.is_null())
        return ListFile();
    if (!document.is_object())
        throw JsonException(QStringLiteral("The saved lists are not a JSON object."));

    QList<SavedList> lists;
    for (const boost::json::key_value_pair &member : document.get_object()) {
        if (member.key() != "lists")
            continue;
        lists.clear();
        if (const boost::json::array *items = ArrayOrNull(member.value(), "lists")) {
            for (const boost::json::value &item : *items)
                if (const boost::json::object *list = ObjectOrNull(item, "lists"))
                    lists.append(ReadList(*list));
        }
    }
    return ListFile(std::move(lists));
}

QString ListJsonContext::Write(const ListFile &file)
{
    boost::json::array lists;
    for (const SavedList &list : file.Lists())
        lists.push_back(ListObject(list));
    boost::json::object root;
    root["lists"] = std::move(lists);

    QString out;
    AppendValue(out, root, 0);
    return out;
}

}
