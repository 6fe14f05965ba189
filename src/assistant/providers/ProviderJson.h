#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarnwell::Assistant::Providers {

// Reads the parts of a provider's answer that matter and fails with
// ProviderAnswerException, naming the provider, where the answer has another shape.
// Members that are missing are left to the caller; members of the wrong kind fail.
class ProviderJson
{
public:
    explicit ProviderJson(QString provider);

    // The text as one JSON document; `what` names it in the error ("an event's data").
    boost::json::value Parse(const QString &text, QStringView what) const;
    // The same, when the document must be an object.
    boost::json::object ParseObject(const QString &text, QStringView what) const;

    // The value as an object; `what` names it in the error.
    const boost::json::object &AsObject(const boost::json::value &value, QStringView what) const;
    // The member as an object; none when it is missing. Anything else fails, null too.
    const boost::json::object *Object(const boost::json::object &parent, std::string_view name) const;
    // The member as text; none when it is missing or null. Other kinds fail.
    std::optional<QString> Text(const boost::json::object &parent, std::string_view name) const;
    // The same for a member that must be there; null reads as the empty text.
    QString RequiredText(const boost::json::object &parent, std::string_view name) const;
    // The member as a whole number; none when it is missing or null. A number with a
    // fraction or out of range, or another kind, fails.
    std::optional<std::int32_t> Int32(const boost::json::object &parent, std::string_view name) const;
    std::int32_t RequiredInt32(const boost::json::object &parent, std::string_view name) const;
    std::optional<std::int64_t> Int64(const boost::json::object &parent, std::string_view name) const;

    [[noreturn]] void Fail(const QString &problem) const;

    // The member's text when it is a JSON string, else none; never fails.
    static std::optional<QString> StringOf(const boost::json::object &parent, std::string_view name);
    static QString ToQString(boost::json::string_view text);
    static boost::json::string ToJson(const QString &text);

private:
    static QString Quoted(std::string_view name);

    QString m_provider;
};

}
