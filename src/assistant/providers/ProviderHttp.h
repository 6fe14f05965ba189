#pragma once

#include "assistant/AssistantMessage.h"
#include "assistant/AssistantModel.h"
#include "core/SecretText.h"
#include "core/http/HttpClient.h"

#include <boost/json/value.hpp>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Assistant::Providers {

// What the provider clients share: one HTTP client, the send that turns a refused
// request into a sentence, JSON request bodies and the grouping of a conversation into
// turns. Nothing here knows either provider's wire format.
class ProviderHttp
{
public:
    ProviderHttp() = delete;

    // The whole exchange, from sending until the last byte of the answer.
    static constexpr std::chrono::seconds Timeout{600};
    // Error texts longer than this are cut and end in "...".
    static constexpr qsizetype ErrorLimit = 400;
    static constexpr char JsonContentType[] = "application/json; charset=utf-8";

    using BodyWriter = std::function<void(boost::json::value &)>;

    // The one client of both providers, made on first use and kept until the process ends,
    // so connections are reused across requests.
    static const Core::Http::HttpClient &Client();

    // Sends through the logging send and returns a response with a success status.
    // Another status throws AssistantException with the provider's error made fit to
    // show; network failures, the time-out and cancellation come through unchanged. A
    // key that would break its header line is refused before anything is sent.
    static QCoro::Task<Core::Http::HttpResponse> SendAsync(const Core::Http::HttpClient &client, Core::Http::HttpRequest request,
                                                     QString name, Core::SecretText key, std::stop_token token);

    // The provider's "error"."message" when the text is JSON of that shape, else the whole
    // text; the key replaced by "***", scrubbed of secrets, trimmed and cut to the limit.
    static QString ErrorMessage(const QString &text, const Core::SecretText &key = {});
    // The text with every occurrence of the key, as it is or percent-escaped, replaced
    // by "***", whatever surrounds it.
    static QString WithoutKey(QString text, const Core::SecretText &key);

    // Throws AssistantException when the key holds a line break or another control
    // character: sent as it is, it would end its header and start another.
    static void CheckKey(QStringView name, const Core::SecretText &key);

    // The text as one JSON value; a blank text or one that is not JSON becomes {}.
    static void WriteJson(boost::json::value &into, const std::optional<QString> &text);

    // Every User and Assistant message is a turn of its own; a run of Action messages is
    // one turn, and so is a run of Result messages.
    static QList<QList<AssistantMessage>> Turns(const QList<AssistantMessage> &messages);

    // The document the writer makes, as compact UTF-8 JSON; member order is kept.
    static QByteArray Json(const BodyWriter &write);

    // The response's body as a stream open for reading.
    static std::unique_ptr<QIODevice> OpenBody(Core::Http::HttpResponse response);

    // Newest first; a model without a date after every dated one; ties in id order.
    static void SortNewestFirst(QList<AssistantModel> &models);
};

}
