#include "core/resources/ResourceGraphJsonContext.h"

#include "core/Errors.h"

#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>

namespace Tarnwell::Core::Resources {

namespace {

namespace json = boost::json;

json::string_view Utf8View(const QByteArray &utf8)
{
    return {utf8.constData(), std::size_t(utf8.size())};
}

json::value Text(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return json::value(Utf8View(utf8));
}

QString ToQString(const json::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

[[noreturn]] void Fail(const QString &sentence)
{
    throw InvalidOperationException(sentence);
}

json::value Parse(const QByteArray &body)
{
    json::stream_parser parser;
    boost::system::error_code error;
    const std::size_t used = parser.write(body.constData(), std::size_t(body.size()), error);
    if (!error)
        parser.finish(error);
    if (error)
        Fail(QStringLiteral("Resource Graph returned an answer that is not JSON (%1 at byte %2).")
                 .arg(QString::fromStdString(error.message()))
                 .arg(error == json::error::incomplete ? std::size_t(body.size()) : used));
    return parser.release();
}

}

QByteArray ResourceGraphJsonContext::Serialize(const ResourceGraphRequest &request)
{
    json::object options;
    if (request.Options.SkipToken)
        options["$skipToken"] = Text(*request.Options.SkipToken);
    options["$top"] = request.Options.Top;
    options["resultFormat"] = Text(request.Options.ResultFormat);

    json::object body;
    body["query"] = request.Query.isNull() ? json::value(nullptr) : Text(request.Query);
    body["options"] = std::move(options);
    const std::string text = json::serialize(body);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<ResourceGraphResponse> ResourceGraphJsonContext::DeserializeResponse(const QByteArray &body)
{
    json::value document = Parse(body);
    if (document.is_null())
        return std::nullopt;
    if (!document.is_object())
        Fail(QStringLiteral("Resource Graph returned an answer that is not a JSON object."));

    ResourceGraphResponse page;
    json::object &answer = document.get_object();
    if (json::value *data = answer.if_contains("data")) {
        if (!data->is_array())
            Fail(QStringLiteral("Resource Graph returned an answer whose rows are not a list."));
        json::array &rows = data->get_array();
        page.Data.reserve(rows.size());
        for (json::value &row : rows)
            page.Data.push_back(std::move(row));
    }
    if (const json::value *token = answer.if_contains("$skipToken")) {
        if (token->is_string())
            page.SkipToken = ToQString(token->get_string());
        else if (!token->is_null())
            Fail(QStringLiteral("Resource Graph returned a continuation token that is not text."));
    }
    // Documented as the text "true" or "false"; a JSON boolean is read the same.
    if (const json::value *truncated = answer.if_contains("resultTruncated")) {
        if (truncated->is_bool())
            page.ResultTruncated = truncated->get_bool();
        else if (truncated->is_string())
            page.ResultTruncated = truncated->get_string() == "true";
    }
    if (const json::value *total = answer.if_contains("totalRecords")) {
        if (total->is_int64())
            page.TotalRecords = total->get_int64();
        else if (total->is_uint64() && total->get_uint64() <= std::uint64_t(INT64_MAX))
            page.TotalRecords = std::int64_t(total->get_uint64());
    }
    return page;
}

}
