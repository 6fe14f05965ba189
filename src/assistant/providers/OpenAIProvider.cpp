#include "assistant/providers/OpenAIProvider.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseReader.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <map>

namespace Tarnwell::Assistant::Providers {

namespace {

// The seconds of 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the dates a model list
// can show.
constexpr std::int64_t EarliestSeconds = -62'135'596'800;
constexpr std::int64_t LatestSeconds = 253'402'300'799;

struct PendingCall
{
    QString Id;
    QString Name;
    QString Arguments;
};

// The answer as the chunks build it.
struct Answer
{
    QString Text;
    QString Model;
    std::int32_t InputTokens = 0;
    std::int32_t OutputTokens = 0;
    std::optional<QString> FinishReason;
    std::map<std::int32_t, PendingCall> Calls; // by tool-call index
    bool Done = false;
    bool Refusal = false;

    AssistantReply Reply() &&
    {
        AssistantReply reply;
        reply.Text = std::move(Text);
        reply.Model = std::move(Model);
        reply.InputTokens = InputTokens;
        reply.OutputTokens = OutputTokens;
        reply.Refused = Refusal || FinishReason == u"content_filter";
        reply.StopReason = std::move(FinishReason);
        if (!Calls.empty()) {
            QList<AssistantCall> calls;
            for (auto &[index, call] : Calls)
                calls.append({std::move(call.Id), std::move(call.Name),
                              call.Arguments.isEmpty() ? QStringLiteral("{}") : std::move(call.Arguments)});
            reply.Calls = AssistantListOf(std::move(calls));
        }
        return reply;
    }
};

bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// A question's or answer's content: the text alone, or its images and then its text.
boost::json::value Content(const AssistantMessage &message)
{
    const QList<AssistantImage> &images = ItemsOf(message.Images);
    if (images.isEmpty())
        return ProviderJson::ToJson(message.Text);
    boost::json::array parts;
    for (const AssistantImage &image : images) {
        const QString url = QStringLiteral("data:") + image.MediaType + QStringLiteral(";base64,") + image.Data;
        parts.push_back(boost::json::object{{"type", "image_url"},
                                            {"image_url", boost::json::object{{"url", ProviderJson::ToJson(url)}}}});
    }
    parts.push_back(boost::json::object{{"type", "text"}, {"text", ProviderJson::ToJson(message.Text)}});
    return parts;
}

void AppendTurn(boost::json::array &messages, const QList<AssistantMessage> &turn)
{
    switch (turn.first().Role) {
    case AssistantRole::User:
    case AssistantRole::Assistant: {
        boost::json::object object;
        object["role"] = turn.first().Role == AssistantRole::User ? "user" : "assistant";
        object["content"] = Content(turn.first());
        messages.push_back(std::move(object));
        break;
    }
    case AssistantRole::Action: {
        QStringList texts;
        boost::json::array calls;
        for (const AssistantMessage &message : turn) {
            if (!IsBlank(message.Text))
                texts.append(message.Text);
            const QString arguments =
                message.Arguments && !IsBlank(*message.Arguments) ? *message.Arguments : QStringLiteral("{}");
            calls.push_back(boost::json::object{
                {"id", ProviderJson::ToJson(message.CallId.value_or(QString()))},
                {"type", "function"},
                {"function", boost::json::object{{"name", ProviderJson::ToJson(message.Action.value_or(QString()))},
                                                 {"arguments", ProviderJson::ToJson(arguments)}}}});
        }
        boost::json::object object;
        object["role"] = "assistant";
        object["content"] = texts.isEmpty() ? boost::json::value(nullptr)
                                            : boost::json::value(ProviderJson::ToJson(texts.join(u'\n')));
        object["tool_calls"] = std::move(calls);
        messages.push_back(std::move(object));
        break;
    }
    case AssistantRole::Result:
        for (const AssistantMessage &message : turn)
            messages.push_back(boost::json::object{{"role", "tool"},
                                                   {"tool_call_id", ProviderJson::ToJson(message.CallId.value_or(QString()))},
                                                   {"content", ProviderJson::ToJson(message.Text)}});
        break;
    }
}

QByteArray Body(const AssistantSettings &settings, const QString &system, const QList<AssistantMessage> &messages,
                const QList<AssistantAction> &actions)
{
    return ProviderHttp::Json([&](boost::json::value &document) {
        boost::json::object &body = document.emplace_object();
        body["model"] = ProviderJson::ToJson(settings.Model);
        body["stream"] = true;
        body["stream_options"] = boost::json::object{{"include_usage", true}};
        body["max_completion_tokens"] = OpenAIProvider::MaxTokens;
        boost::json::array &list = body["messages"].emplace_array();
        list.push_back(boost::json::object{{"role", "system"}, {"content", ProviderJson::ToJson(system)}});
        for (const QList<AssistantMessage> &turn : ProviderHttp::Turns(messages))
            AppendTurn(list, turn);
        if (!actions.isEmpty()) {
            boost::json::array &tools = body["tools"].emplace_array();
            for (const AssistantAction &action : actions) {
                boost::json::object function{{"name", ProviderJson::ToJson(action.Name)},
                                             {"description", ProviderJson::ToJson(action.Description)}};
                ProviderHttp::WriteJson(function["parameters"], action.Parameters);
                tools.push_back(boost::json::object{{"type", "function"}, {"function", std::move(function)}});
            }
        }
    });
}

void TakeCall(const ProviderJson &json, const boost::json::value &value, Answer &answer)
{
    const boost::json::object &entry = json.AsObject(value, u"an entry of \"tool_calls\"");
    // An entry without an index opens a new call after the highest one, so it never
    // lands on a call that is already pending, whatever gaps the indexes have.
    const std::int32_t index = json.Int32(entry, "index").value_or(
        answer.Calls.empty() ? 0 : answer.Calls.rbegin()->first + 1);
    PendingCall &call = answer.Calls[index];
    if (std::optional<QString> id = ProviderJson::StringOf(entry, "id"))
        call.Id = std::move(*id);
    if (const boost::json::object *function = json.Object(entry, "function")) {
        if (std::optional<QString> name = ProviderJson::StringOf(*function, "name"))
            call.Name = std::move(*name);
        if (std::optional<QString> arguments = ProviderJson::StringOf(*function, "arguments"))
            call.Arguments += *arguments;
    }
}

// Takes one chunk into the answer; gives the piece of answer text it carried, if any.
// The callback for that piece runs before the rest of the chunk is taken, so the chunk
// is taken in two steps: up to and including the text, then the rest.
class Chunk
{
public:
    Chunk(const SseEvent &event, Answer &answer, const Core::SecretText &key)
        : m_json(OpenAIProvider::Name.toString()), m_answer(answer)
    {
        if (event.Data == u"[DONE]") {
            answer.Done = true;
            return;
        }
        m_data = m_json.ParseObject(event.Data, u"an event's data");
        if (const boost::json::value *error = m_data.if_contains("error"); error && error->is_object())
            throw AssistantException(QStringLiteral("OpenAI stopped the answer: ") +
                                     ProviderHttp::ErrorMessage(event.Data, key));
        if (std::optional<QString> model = ProviderJson::StringOf(m_data, "model"))
            answer.Model = std::move(*model);
        if (const boost::json::value *usage = m_data.if_contains("usage"); usage && usage->is_object()) {
            answer.InputTokens = m_json.Int32(usage->get_object(), "prompt_tokens").value_or(answer.InputTokens);
            answer.OutputTokens = m_json.Int32(usage->get_object(), "completion_tokens").value_or(answer.OutputTokens);
        }
        const boost::json::value *choices = m_data.if_contains("choices");
        if (!choices || !choices->is_array() || choices->get_array().empty())
            return;
        m_choice = &m_json.AsObject(choices->get_array().front(), u"a choice");
        m_delta = m_json.Object(*m_choice, "delta");
        if (!m_delta)
            return;
        std::optional<QString> piece = ProviderJson::StringOf(*m_delta, "content");
        // A refusal streams in a member of its own and ends like any answer ("stop"):
        // its words are the answer, and the answer is refused.
        const std::optional<QString> refusal = ProviderJson::StringOf(*m_delta, "refusal");
        if (refusal && !refusal->isEmpty()) {
            answer.Refusal = true;
            piece = piece.value_or(QString()) + *refusal;
        }
        if (piece) {
            answer.Text += *piece;
            if (!piece->isEmpty())
                m_piece = std::move(*piece);
        }
    }

    const std::optional<QString> &Piece() const { return m_piece; }

    void TakeRest()
    {
        if (!m_choice)
            return;
        if (m_delta) {
            if (const boost::json::value *calls = m_delta->if_contains("tool_calls"); calls && calls->is_array())
                for (const boost::json::value &entry : calls->get_array())
                    TakeCall(m_json, entry, m_answer);
        }
        if (std::optional<QString> reason = ProviderJson::StringOf(*m_choice, "finish_reason"))
            m_answer.FinishReason = std::move(reason);
    }

private:
    ProviderJson m_json;
    Answer &m_answer;
    boost::json::object m_data;
    const boost::json::object *m_choice = nullptr;
    const boost::json::object *m_delta = nullptr;
    std::optional<QString> m_piece;
};

}

OpenAIProvider::OpenAIProvider()
    : m_client(ProviderHttp::Client())
{
}

OpenAIProvider::OpenAIProvider(const Core::Http::HttpClient &client)
    : m_client(client)
{
}

bool OpenAIProvider::IsChatModel(QStringView id)
{
    const QString lower = id.toString().toLower();
    const bool chatName = lower.startsWith(u"gpt-") ||
                          (lower.size() >= 2 && lower.at(0) == u'o' && lower.at(1) >= u'0' && lower.at(1) <= u'9');
    if (!chatName)
        return false;
    return std::none_of(NonChatWords.begin(), NonChatWords.end(), [&](QStringView word) { return lower.contains(word); });
}

QCoro::Task<AssistantReply> OpenAIProvider::AskAsync(AssistantSettings settings, Core::SecretText key,
                                                     QString systemPrompt, QList<AssistantMessage> messages,
                                                     QList<AssistantAction> actions, TextCallback onText,
                                                     std::stop_token token)
{
    Core::Http::HttpRequest request;
    request.Method = "POST";
    request.Url = QUrl(settings.EndpointOrDefault() + QStringLiteral("/v1/chat/completions"));
    request.SetBearerToken(key);
    request.SetHeader("accept", "text/event-stream");
    request.SetHeader("Content-Type", ProviderHttp::JsonContentType);
    request.Body = Body(settings, systemPrompt, messages, actions);

    Core::Http::HttpResponse response =
        co_await ProviderHttp::SendAsync(m_client, std::move(request), Name.toString(), key, token);

    Answer answer;
    answer.Model = settings.Model;
    QCoro::AsyncGenerator<SseEvent> events = SseReader::ReadAsync(ProviderHttp::OpenBody(std::move(response)), token);
    for (auto event = co_await events.begin(); event != events.end(); co_await ++event) {
        Chunk chunk(*event, answer, key);
        if (answer.Done)
            break;
        if (chunk.Piece() && onText)
            co_await onText(*chunk.Piece());
        chunk.TakeRest();
    }
    // The model's name is shown; a server that echoes the key there must not show it.
    answer.Model = ProviderHttp::WithoutKey(std::move(answer.Model), key);
    co_return std::move(answer).Reply();
}

QCoro::Task<QList<AssistantModel>> OpenAIProvider::ListModelsAsync(AssistantSettings settings, Core::SecretText key,
                                                                   std::stop_token token)
{
    Core::Http::HttpRequest request;
    request.Url = QUrl(settings.EndpointOrDefault() + QStringLiteral("/v1/models"));
    request.SetBearerToken(key);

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
            if (!id || id->isEmpty() || !IsChatModel(*id))
                continue;
            AssistantModel model;
            model.Id = *id;
            model.Name = *id;
            if (const boost::json::value *created = entry.if_contains("created"); created && created->is_number()) {
                const std::optional<std::int64_t> seconds = json.Int64(entry, "created");
                if (*seconds < EarliestSeconds || *seconds > LatestSeconds)
                    json.Fail(QStringLiteral("\"created\" is not a date"));
                model.Released = QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
            }
            models.append(std::move(model));
        }
    }
    ProviderHttp::SortNewestFirst(models);
    co_return models;
}

}
