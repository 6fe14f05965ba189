#include "core/identity/AuthenticationRecord.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <string_view>
#include <utility>

namespace Tarnwell::Core::Identity {

namespace {

constexpr auto UsernameKey = "username";
constexpr auto AuthorityKey = "authority";
constexpr auto HomeAccountIdKey = "homeAccountId";
constexpr auto TenantIdKey = "tenantId";
constexpr auto ClientIdKey = "clientId";
constexpr auto VersionKey = "version";

boost::json::string_view utf8(const QString &text, QByteArray &holder)
{
    holder = text.toUtf8();
    return {holder.constData(), std::size_t(holder.size())};
}

[[noreturn]] void Refuse(const QString &why)
{
    throw InvalidOperationException(QStringLiteral("The remembered sign-in cannot be read: ") + why);
}

}

QByteArray AuthenticationRecord::Serialize() const
{
    const std::array<std::pair<const char *, const QString *>, 5> members{{
        {UsernameKey, &Username},
        {AuthorityKey, &Authority},
        {HomeAccountIdKey, &HomeAccountId},
        {TenantIdKey, &TenantId},
        {ClientIdKey, &ClientId},
    }};
    boost::json::object object;
    QByteArray holder;
    for (const auto &[key, value] : members)
        object[key] = utf8(*value, holder);
    object[VersionKey] = CurrentVersion;
    const std::string text = boost::json::serialize(object);
    return QByteArray(text.data(), qsizetype(text.size()));
}

AuthenticationRecord AuthenticationRecord::Deserialize(const QByteArray &utf8Text)
{
    boost::system::error_code error;
    const boost::json::value document =
        boost::json::parse(std::string_view(utf8Text.constData(), std::size_t(utf8Text.size())), error);
    if (error)
        throw AuthenticationRecordFormatException(QStringLiteral("The remembered sign-in is not JSON."));
    if (!document.is_object())
        Refuse(QStringLiteral("it is not a JSON object."));

    const boost::json::object &object = document.get_object();
    auto text = [&](const char *key) -> QString {
        const boost::json::value *found = object.if_contains(key);
        if (!found || found->is_null())
            return {};
        if (!found->is_string())
            Refuse(QStringLiteral("its member \"%1\" is not a string.").arg(QLatin1String(key)));
        const boost::json::string &value = found->get_string();
        return QString::fromUtf8(value.data(), qsizetype(value.size()));
    };

    const QString version = text(VersionKey);
    if (version != QLatin1String(CurrentVersion))
        Refuse(QStringLiteral("its version is not %1.").arg(QLatin1String(CurrentVersion)));

    AuthenticationRecord record;
    record.Username = text(UsernameKey);
    record.Authority = text(AuthorityKey);
    record.HomeAccountId = text(HomeAccountIdKey);
    record.TenantId = text(TenantIdKey);
    record.ClientId = text(ClientIdKey);
    return record;
}

}
