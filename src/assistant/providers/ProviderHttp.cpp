#include "assistant/providers/ProviderHttp.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"
#include "core/diagnostics/DiagnosticHttp.h"
#include "core/diagnostics/SecretScrubber.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QBuffer>

#include <algorithm>

namespace Tarnwell::Assistant::Providers {

namespace {

using Core::Diagnostics::SecretScrubber;

// The message of an {"error": {"message": "..."}} document, else none.
std::optional<QString> ProviderMessage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    boost::system::error_code error;
    const boost::json::value document =
        boost::json::parse(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())), error);
    if (error || !document.is_object())
        return std::nullopt;
    const boost::json::value *inner = document.get_object().if_contains("error");
    if (!inner || !inner->is_object())
        return std::nullopt;
    return ProviderJson::StringOf(inner->get_object(), "message");
}

// OpenAI answers 429 both for a rate limit and for an account without quota or credit
// left; only its error's type or code tell them apart, and waiting helps only the first.
bool IsOutOfQuota(const QByteArray &body)
{
    boost::system::error_code error;
    const boost::json::value document =
        boost::json::parse(boost::json::string_view(body.constData(), std::size_t(body.size())), error);
    if (error || !document.is_object())
        return false;
    const boost::json::value *inner = document.get_object().if_contains("error");
    if (!inner || !inner->is_object())
        return false;
    const auto is = [&](std::string_view member) {
        return ProviderJson::StringOf(inner->get_object(), member) == u"insufficient_quota";
    };
    return is("code") || is("type");
}

QString Cut(QString text)
{
    if (text.size() <= ProviderHttp::ErrorLimit)
        return text;
    qsizetype keep = ProviderHttp::ErrorLimit;
    // Never half a character.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text + QStringLiteral("...");
}

}

const Core::Http::HttpClient &ProviderHttp::Client()
{
    // Never destroyed: requests may still be on their way while static objects go.
    static const Core::Http::HttpClient *const client = new Core::Http::HttpClient(Timeout);
    return *client;
}

QCoro::Task<Core::Http::HttpResponse> ProviderHttp::SendAsync(const Core::Http::HttpClient &client, Core::Http::HttpRequest request,
                                                        QString name, Core::SecretText key, std::stop_token token)
{
    CheckKey(name, key);
    Core::Http::HttpResponse response =
        co_await Core::Diagnostics::DiagnosticHttp::SendAsync(client, std::move(request), token);
    if (response.IsSuccessStatusCode())
        co_return response;

    const QString message = ErrorMessage(QString::fromUtf8(response.Body), key);
    const int status = response.StatusCode;
    const bool outOfQuota = status == 429 && IsOutOfQuota(response.Body);
    response = {};
    switch (status) {
    case 401:
        throw AssistantException(name + QStringLiteral(" refused the key: ") + message +
                                 QStringLiteral(" Check it, and save it again."));
    case 403:
        throw AssistantException(name + QStringLiteral(" would not allow this with the key: ") + message +
                                 QStringLiteral(" Check the key's permissions, and save it again if you change them."));
    case 429:
        if (outOfQuota)
            throw AssistantException(QStringLiteral("The ") + name +
                                     QStringLiteral(" account of this key has run out of quota or credit, so waiting "
                                                    "will not help. Add credit or raise its limit with ") +
                                     name + QStringLiteral(", then ask again."));
        throw AssistantException(name + QStringLiteral(" is rate limiting this key. Wait a moment and ask again."));
    default:
        throw AssistantException(name + QStringLiteral(" said ") + QString::number(status) + QStringLiteral(": ") +
                                 message);
    }
}

QString ProviderHttp::ErrorMessage(const QString &text, const Core::SecretText &key)
{
    return Cut(SecretScrubber::Scrub(WithoutKey(ProviderMessage(text).value_or(text), key)).trimmed());
}

QString ProviderHttp::WithoutKey(QString text, const Core::SecretText &key)
{
    if (key.isEmpty())
        return text;
    text.replace(key.revealQString(), QStringLiteral("***"));
    // A service that quotes an address or a form quotes the key escaped.
    const QByteArray escaped = QByteArray(key.reveal().data(), qsizetype(key.size())).toPercentEncoding();
    text.replace(QString::fromLatin1(escaped), QStringLiteral("***"), Qt::CaseInsensitive);
    return text;
}

void ProviderHttp::CheckKey(QStringView name, const Core::SecretText &key)
{
    for (const char c : key.reveal()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw AssistantException(QStringLiteral("The ") + name.toString() +
                                     QStringLiteral(" key has a line break or another control character in it. "
                                                    "Save the key again as one line."));
    }
}

void ProviderHttp::WriteJson(boost::json::value &into, const std::optional<QString> &text)
{
    if (text && !text->trimmed().isEmpty()) {
        const QByteArray utf8 = text->toUtf8();
        boost::system::error_code error;
        boost::json::value parsed =
            boost::json::parse(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())), error);
        if (!error) {
            into = std::move(parsed);
            return;
        }
    }
    into = boost::json::object();
}

QList<QList<AssistantMessage>> ProviderHttp::Turns(const QList<AssistantMessage> &messages)
{
    QList<QList<AssistantMessage>> turns;
    QList<AssistantMessage> current;
    for (const AssistantMessage &message : messages) {
        if (!current.isEmpty()) {
            const bool own = message.Role == AssistantRole::User || message.Role == AssistantRole::Assistant;
            if (own || message.Role != current.first().Role) {
                turns.append(std::move(current));
                current = {};
            }
        }
        current.append(message);
    }
    if (!current.isEmpty())
        turns.append(std::move(current));
    return turns;
}

QByteArray ProviderHttp::Json(const BodyWriter &write)
{
    boost::json::value document;
    write(document);
    const std::string text = boost::json::serialize(document);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::unique_ptr<QIODevice> ProviderHttp::OpenBody(Core::Http::HttpResponse response)
{
    auto stream = std::make_unique<QBuffer>();
    stream->setData(std::move(response.Body));
    stream->open(QIODevice::ReadOnly);
    return stream;
}

void ProviderHttp::SortNewestFirst(QList<AssistantModel> &models)
{
    std::sort(models.begin(), models.end(), [](const AssistantModel &a, const AssistantModel &b) {
        if (a.Released.has_value() != b.Released.has_value())
            return a.Released.has_value();
        if (a.Released && *a.Released != *b.Released)
            return *a.Released > *b.Released;
        return a.Id < b.Id;
    });
}

}
