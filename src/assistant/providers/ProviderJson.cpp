#include "assistant/providers/ProviderJson.h"

#include "assistant/providers/ProviderAnswerException.h"

#include <boost/json/parse.hpp>

#include <limits>

namespace Tarnwell::Assistant::Providers {

ProviderJson::ProviderJson(QString provider)
    : m_provider(std::move(provider))
{
}

boost::json::value ProviderJson::Parse(const QString &text, QStringView what) const
{
    const QByteArray utf8 = text.toUtf8();
    boost::system::error_code error;
    boost::json::value document = boost::json::parse(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())), error);
    if (error)
        Fail(what.toString() + QStringLiteral(" is not JSON"));
    return document;
}

boost::json::object ProviderJson::ParseObject(const QString &text, QStringView what) const
{
    boost::json::value document = Parse(text, what);
    if (!document.is_object())
        Fail(what.toString() + QStringLiteral(" is not a JSON object"));
    return std::move(document.get_object());
}

const boost::json::object &ProviderJson::AsObject(const boost::json::value &value, QStringView what) const
{
    if (!value.is_object())
        Fail(what.toString() + QStringLiteral(" is not an object"));
    return value.get_object();
}

const boost::json::object *ProviderJson::Object(const boost::json::object &parent, std::string_view name) const
{
    const boost::json::value *member = parent.if_contains(name);
    if (!member)
        return nullptr;
    if (!member->is_object())
        Fail(Quoted(name) + QStringLiteral(" is not an object"));
    return &member->get_object();
}

std::optional<QString> ProviderJson::Text(const boost::json::object &parent, std::string_view name) const
{
    const boost::json::value *member = parent.if_contains(name);
    if (!member || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        Fail(Quoted(name) + QStringLiteral(" is not text"));
    return ToQString(member->get_string());
}

QString ProviderJson::RequiredText(const boost::json::object &parent, std::string_view name) const
{
    if (!parent.contains(name))
        Fail(Quoted(name) + QStringLiteral(" is missing"));
    return Text(parent, name).value_or(QString());
}

std::optional<std::int64_t> ProviderJson::Int64(const boost::json::object &parent, std::string_view name) const
{
    const boost::json::value *member = parent.if_contains(name);
    if (!member || member->is_null())
        return std::nullopt;
    if (member->is_int64())
        return member->get_int64();
    if (member->is_uint64() && member->get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::int64_t(member->get_uint64());
    Fail(Quoted(name) + QStringLiteral(" is not a whole number"));
}

std::optional<std::int32_t> ProviderJson::Int32(const boost::json::object &parent, std::string_view name) const
{
    const std::optional<std::int64_t> number = Int64(parent, name);
    if (!number)
        return std::nullopt;
    if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
        Fail(Quoted(name) + QStringLiteral(" is not a whole number"));
    return std::int32_t(*number);
}

std::int32_t ProviderJson::RequiredInt32(const boost::json::object &parent, std::string_view name) const
{
    const std::optional<std::int32_t> number = Int32(parent, name);
    if (!number)
        Fail(Quoted(name) + QStringLiteral(" is missing"));
    return *number;
}

void ProviderJson::Fail(const QString &problem) const
{
    throw ProviderAnswerException(m_provider + QStringLiteral(" sent an answer that could not be read: ") + problem +
                                  u'.');
}

std::optional<QString> ProviderJson::StringOf(const boost::json::object &parent, std::string_view name)
{
    const boost::json::value *member = parent.if_contains(name);
    if (!member || !member->is_string())
        return std::nullopt;
    return ToQString(member->get_string());
}

QString ProviderJson::ToQString(boost::json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

boost::json::string ProviderJson::ToJson(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString ProviderJson::Quoted(std::string_view name)
{
    return u'"' + QString::fromUtf8(name.data(), qsizetype(name.size())) + u'"';
}

}
