#include "assistant/providers/AnthropicProvider.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseReader.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QDateTime>
#include <QUrl>

#include <map>

namespace Tarnwell::Assistant::Providers {

namespace {

struct PendingCall
{
    QString Id;
    QString Name;
    QString Arguments;
};

// The answer as the events build it.
struct Answer
{
    QString Text;
    QString Model;
    std::int32_t InputTokens = 0;
    std::int32_t OutputTokens = 0;
    std::optional<QString> StopReason;
    std::map<std::int32_t, PendingCall> Calls; // by content block index
    std::map<std::int32_t, AssistantThought> Thoughts; // by content block index

    AssistantReply Reply() &&
    {
        AssistantReply reply;
        reply.Text = std::move(Text);
        reply.Model = std::move(Model);
        reply.InputTokens = InputTokens;
        reply.OutputTokens = OutputTokens;
        reply.Refused = StopReason == u"refusal";
        reply.StopReason = std::move(StopReason);
        if (!Calls.empty()) {
            QList<AssistantCall> calls;
            for (auto &[index, call] : Calls)
                calls.append({std::move(call.Id), std::move(call.Name),
                              call.Arguments.isEmpty() ? QStringLiteral("{}") : std::move(call.Arguments), {}});
            // The API refuses a tool round whose action turn does not start with the
            // reasoning that led to it, so it travels with the first call.
            if (!Thoughts.empty()) {
                QList<AssistantThought> thoughts;
                for (auto &[index, thought] : Thoughts)
                    thoughts.append(std::move(thought));
                calls.first().Thoughts = AssistantListOf(std::move(thoughts));
            }
            reply.Calls = AssistantListOf(std::move(calls));
        }
        return reply;
    }
};

bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

boost::json::object TextBlock(const QString &text)
{
    return {{"type", "text"}, {"text", ProviderJson::ToJson(text)}};
}

// Sent back exactly as it streamed: the signature seals the text.
boost::json::object ThoughtBlock(const AssistantThought &thought)
{
    if (thought.Type == AssistantThought::Kind::Redacted)
        return {{"type", "redacted_thinking"}, {"data", ProviderJson::ToJson(thought.Data)}};
    return {{"type", "thinking"},
            {"thinking", ProviderJson::ToJson(thought.Text)},
            {"signature", ProviderJson::ToJson(thought.Signature)}};
}

// A question's or answer's content: the text alone, or its images and then its text.
boost::json::value Content(const AssistantMessage &message)
{
    const QList<AssistantImage> &images = ItemsOf(message.Images);
    if (images.isEmpty())
        return ProviderJson::ToJson(message.Text);
    boost::json::array blocks;
    for (const AssistantImage &image : images) {
        boost::json::object source{{"type", "base64"},
                                   {"media_type", ProviderJson::ToJson(image.MediaType)},
                                   {"data", ProviderJson::ToJson(image.Data)}};
        blocks.push_back(boost::json::object{{"type", "image"}, {"source", std::move(source)}});
    }
    blocks.push_back(TextBlock(message.Text));
    return blocks;
}

boost::json::object Turn(const QList<AssistantMessage> &turn)
{
    boost::json::object object;
    switch (turn.first().Role) {
    case AssistantRole::User:
    case AssistantRole::Assistant:
        object["role"] = turn.first().Role == AssistantRole::User ? "user" : "assistant";
        object["content"] = Content(turn.first());
        break;
    case AssistantRole::Action: {
        object["role"] = "assistant";
        boost::json::array &blocks = object["content"].emplace_array();
        for (const AssistantMessage &message : turn)
            for (const AssistantThought &thought : ItemsOf(message.Thoughts))
                blocks.push_back(ThoughtBlock(thought));
        for (const AssistantMessage &message : turn) {
            if (!IsBlank(message.Text))
                blocks.push_back(TextBlock(message.Text));
            boost::json::object use{{"type", "tool_use"},
                                    {"id", ProviderJson::ToJson(message.CallId.value_or(QString()))},
                                    {"name", ProviderJson::ToJson(message.Action.value_or(QString()))}};
            ProviderHttp::WriteJson(use["input"], message.Arguments);
            blocks.push_back(std::move(use));
        }
        break;
    }
    case AssistantRole::Result: {
        object["role"] = "user";
        boost::json::array &blocks = object["content"].emplace_array();
        for (const AssistantMessage &message : turn)
            blocks.push_back(boost::json::object{{"type", "tool_result"},
                                                 {"tool_use_id", ProviderJson::ToJson(message.CallId.value_or(QString()))},
                                                 {"content", ProviderJson::ToJson(message.Text)}});
        break;
    }
    }
    return object;
}

bool HasThoughts(const AssistantMessage &message)
{
    return !ItemsOf(message.Thoughts).isEmpty();
}

// The conversation keeps each call beside its result. The calls of one answer go back
// as one assistant turn and their results as the next, or the API finds the answer's
// later calls without the reasoning that must start their turn. An answer's first call
// carries the reasoning; the calls after it, up to the next call that carries reasoning
// or the next question or answer, belong to the same answer.
QList<AssistantMessage> AnswersTogether(const QList<AssistantMessage> &messages)
{
    QList<AssistantMessage> ordered;
    qsizetype i = 0;
    while (i < messages.size()) {
        const AssistantMessage &first = messages.at(i);
        if (first.Role != AssistantRole::Action || !HasThoughts(first)) {
            ordered.append(first);
            ++i;
            continue;
        }
        QList<AssistantMessage> calls{first};
        QList<AssistantMessage> results;
        for (++i; i < messages.size(); ++i) {
            const AssistantMessage &next = messages.at(i);
            if (next.Role == AssistantRole::Result)
                results.append(next);
            else if (next.Role == AssistantRole::Action && !HasThoughts(next))
                calls.append(next);
            else
                break;
        }
        ordered << calls << results;
    }
    return ordered;
}

QByteArray Body(const AssistantSettings &settings, const QString &system, const QList<AssistantMessage> &messages,
                const QList<AssistantAction> &actions, bool current)
{
    return ProviderHttp::Json([&](boost::json::value &document) {
        boost::json::object &body = document.emplace_object();
        body["model"] = ProviderJson::ToJson(settings.Model);
        body["max_tokens"] = AnthropicProvider::MaxTokens;
        body["stream"] = true;
        body["system"] = ProviderJson::ToJson(system);
        if (current) {
            body["fallbacks"] = "default";
            body["output_config"] = boost::json::object{{"effort", "medium"}};
        }
        if (!actions.isEmpty()) {
            boost::json::array &tools = body["tools"].emplace_array();
            for (const AssistantAction &action : actions) {
                boost::json::object tool{{"name", ProviderJson::ToJson(action.Name)},
                                         {"description", ProviderJson::ToJson(action.Description)}};
                ProviderHttp::WriteJson(tool["input_schema"], action.Parameters);
                tools.push_back(std::move(tool));
            }
        }
        boost::json::array &turns = body["messages"].emplace_array();
        for (const QList<AssistantMessage> &turn : ProviderHttp::Turns(AnswersTogether(messages)))
            turns.push_back(Turn(turn));
    });
}

// Takes one event into the answer; gives the piece of answer text it carried, if any.
std::optional<QString> Take(const SseEvent &event, Answer &answer, const Core::SecretText &key)
{
    const ProviderJson json(AnthropicProvider::Name.toString());
    const boost::json::object data = json.ParseObject(event.Data, u"an event's data");
    const std::optional<QString> type = data.contains("type") ? json.Text(data, "type") : event.Name;
    if (!type)
        return std::nullopt;

    if (*type == u"content_block_start") {
        const boost::json::object *block = json.Object(data, "content_block");
        if (!block)
            return std::nullopt;
        const std::optional<QString> blockType = json.Text(*block, "type");
        if (blockType == u"tool_use") {
            const std::int32_t index = json.RequiredInt32(data, "index");
            answer.Calls[index] = PendingCall{json.RequiredText(*block, "id"), json.RequiredText(*block, "name"), {}};
        } else if (blockType == u"thinking") {
            const std::int32_t index = json.RequiredInt32(data, "index");
            answer.Thoughts[index] = AssistantThought{AssistantThought::Kind::Thinking,
                                                      json.Text(*block, "thinking").value_or(QString()),
                                                      json.Text(*block, "signature").value_or(QString()), {}};
        } else if (blockType == u"redacted_thinking") {
            const std::int32_t index = json.RequiredInt32(data, "index");
            answer.Thoughts[index] =
                AssistantThought{AssistantThought::Kind::Redacted, {}, {}, json.RequiredText(*block, "data")};
        }
    } else if (*type == u"content_block_delta") {
        const boost::json::object *delta = json.Object(data, "delta");
        if (!delta)
            return std::nullopt;
        const std::optional<QString> deltaType = json.Text(*delta, "type");
        if (deltaType == u"thinking_delta" || deltaType == u"signature_delta") {
            // Reasoning is kept to be sent back, never shown as answer text.
            const std::int32_t index = json.RequiredInt32(data, "index");
            const auto thought = answer.Thoughts.find(index);
            if (thought == answer.Thoughts.end())
                return std::nullopt;
            if (deltaType == u"thinking_delta")
                thought->second.Text += json.Text(*delta, "thinking").value_or(QString());
            else
                thought->second.Signature += json.Text(*delta, "signature").value_or(QString());
        } else if (deltaType == u"input_json_delta") {
            const std::int32_t index = json.RequiredInt32(data, "index");
            const auto pending = answer.Calls.find(index);
            if (pending != answer.Calls.end())
                pending->second.Arguments += json.Text(*delta, "partial_json").value_or(QString());
        } else if (deltaType == u"text_delta") {
            const QString text = json.RequiredText(*delta, "text");
            answer.Text += text;
            if (!text.isEmpty())
                return text;
        }
    } else if (*type == u"message_start") {
        const boost::json::object *message = json.Object(data, "message");
        if (!message)
            return std::nullopt;
        if (std::optional<QString> model = json.Text(*message, "model"))
            answer.Model = std::move(*model);
        if (const boost::json::object *usage = json.Object(*message, "usage"))
            answer.InputTokens = json.Int32(*usage, "input_tokens").value_or(answer.InputTokens);
    } else if (*type == u"message_delta") {
        if (const boost::json::object *delta = json.Object(data, "delta"))
            if (std::optional<QString> reason = ProviderJson::StringOf(*delta, "stop_reason"))
                answer.StopReason = std::move(reason);
        if (const boost::json::object *usage = json.Object(data, "usage"))
            answer.OutputTokens = json.Int32(*usage, "output_tokens").value_or(answer.OutputTokens);
    } else if (*type == u"error") {
        throw AssistantException(QStringLiteral("Anthropic stopped the answer: ") +
                                 ProviderHttp::ErrorMessage(event.Data, key));
    }
    return std::nullopt;
}

// An ISO 8601 date and time (or an RFC 2822 one); without an offset it is UTC.
std::optional<QDateTime> ParseDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::RFC2822Date);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
    return parsed;
}

}

AnthropicProvider::AnthropicProvider()
    : m_client(ProviderHttp::Client())
{
}

AnthropicProvider::AnthropicProvider(const Core::Http::HttpClient &client)
    : m_client(client)
{
}

bool AnthropicProvider::IsCurrent(QStringView model)
{
    const QStringView trimmed = model.trimmed();
    return std::any_of(CurrentFamilies.begin(), CurrentFamilies.end(),
                       [&](QStringView family) { return trimmed.startsWith(family, Qt::CaseInsensitive); });
}

QCoro::Task<AssistantReply> AnthropicProvider::AskAsync(AssistantSettings settings, Core::SecretText key,
                                                        QString systemPrompt, QList<AssistantMessage> messages,
                                                        QList<AssistantAction> actions, TextCallback onText,
                                                        std::stop_token token)
{
    const bool current = IsCurrent(settings.Model);
    Core::Http::HttpRequest request;
    request.Method = "POST";
    request.Url = QUrl(settings.EndpointOrDefault() + QStringLiteral("/v1/messages"));
    request.SetSecretHeader("x-api-key", key);
    request.SetHeader("anthropic-version", ApiVersion);
    request.SetHeader("accept", "text/event-stream");
    if (current)
        request.SetHeader("anthropic-beta", FallbackBeta);
    request.SetHeader("Content-Type", ProviderHttp::JsonContentType);
    request.Body = Body(settings, systemPrompt, messages, actions, current);

    Core::Http::HttpResponse response =
        co_await ProviderHttp::SendAsync(m_client, std::move(request), Name.toString(), key, token);

    Answer answer;
    answer.Model = settings.Model;
    QCoro::AsyncGenerator<SseEvent> events = SseReader::ReadAsync(ProviderHttp::OpenBody(std::move(response)), token);
    for (auto event = co_await events.begin(); event != events.end(); co_await ++event) {
        const std::optional<QString> piece = Take(*event, answer, key);
        if (piece && onText)
            co_await onText(*piece);
    }
    // The model's name is shown; a server that echoes the key there must not show it.
    answer.Model = ProviderHttp::WithoutKey(std::move(answer.Model), key);
    co_return std::move(answer).Reply();
}

QCoro::Task<QList<AssistantModel>> AnthropicProvider::ListModelsAsync(AssistantSettings settings,
                                                                      Core::SecretText key, std::stop_token token)
{
    Core::Http::HttpRequest request;
    request.Url = QUrl(settings.EndpointOrDefault() + QStringLiteral("/v1/models?limit=1000"));
    request.SetSecretHeader("x-api-key", key);
    request.SetHeader("anthropic-version", ApiVersion);

    const Core::Http::HttpResponse response =
        co_await ProviderHttp::SendAsync(m_client, std::move(request), Name.toString(), key, token);

    const ProviderJson json(Name.toString());
    const boost::json::value document = json.Parse(QString::fromUtf8(response.Body), u"the model list");
    QList<AssistantModel> models;
    const boost::json::value *data = document.is_object() ? document.get_object().if_contains("data") : nullptr;
    if (data && data->is_array()) {
        for (const boost::json::value &element : data->get_array()) {
            const boost::json::object &entry = json.AsObject(element, u"an entry of the model list");
            const std::optional<QString> id = json.Text(entry, "id");
            if (!id || id->isEmpty())
                continue;
            AssistantModel model;
            model.Id = *id;
            model.Name = ProviderJson::StringOf(entry, "display_name").value_or(*id);
            if (const std::optional<QString> created = ProviderJson::StringOf(entry, "created_at"))
                model.Released = ParseDate(*created);
            models.append(std::move(model));
        }
    }
    ProviderHttp::SortNewestFirst(models);
    co_return models;
}

}
