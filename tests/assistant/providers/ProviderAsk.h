#pragma once

// Asking a provider client against the fake provider, as the provider tests do: messages
// built in one line, the streamed text pieces gathered, the reply's calls as text.

#include "assistant/IAssistantProvider.h"
#include "assistant/providers/FakeProvider.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwell::Testing {

inline Assistant::AssistantMessage Message(Assistant::AssistantRole role, QString text,
                                           std::optional<QString> callId = std::nullopt,
                                           std::optional<QString> action = std::nullopt,
                                           std::optional<QString> arguments = std::nullopt)
{
    return Assistant::AssistantMessage{role, std::move(text), std::move(callId), std::move(action), std::move(arguments), {}};
}

// Settings that send questions of that kind of provider to the fake one, for this model.
inline Assistant::AssistantSettings SettingsOf(Assistant::AssistantProvider kind, const FakeProvider &provider,
                                               const QString &model)
{
    Assistant::AssistantSettings settings;
    settings.Provider = kind;
    settings.Endpoint = provider.Endpoint();
    settings.Model = model;
    return settings;
}

inline QList<Assistant::AssistantMessage> Question(const QString &text = QStringLiteral("Hi"))
{
    return {Message(Assistant::AssistantRole::User, text)};
}

inline QCoro::Task<void> AppendPiece(QStringList *pieces, QString piece)
{
    pieces->append(std::move(piece));
    co_return;
}

struct Asked
{
    Assistant::AssistantReply Reply;
    QStringList Pieces;
};

// Asks through a client of the given kind, gathering the text pieces as they are handed on.
template <typename Client>
Asked AskThrough(FakeProvider &provider, const Assistant::AssistantSettings &settings, const Core::SecretText &key,
                 const QString &system, const QList<Assistant::AssistantMessage> &messages,
                 const QList<Assistant::AssistantAction> &actions, std::stop_token token = {})
{
    Asked asked;
    Client client(provider.Client());
    QStringList *pieces = &asked.Pieces;
    asked.Reply = Await(client.AskAsync(settings, key, system, messages, actions,
                                        [pieces](QString piece) { return AppendPiece(pieces, std::move(piece)); },
                                        token));
    return asked;
}

// The error text of asking one question (its type into `type`, the pieces handed on
// before it into `pieces`).
template <typename Client>
QString AskErrorThrough(FakeProvider &provider, const Assistant::AssistantSettings &settings, const Core::SecretText &key,
                        const QString &system, QString *type, QStringList *pieces, std::stop_token token)
{
    Client client(provider.Client());
    QStringList ignored;
    QStringList *into = pieces ? pieces : &ignored;
    return ErrorOf(client.AskAsync(settings, key, system, Question(), {},
                                   [into](QString piece) { return AppendPiece(into, std::move(piece)); }, token),
                   type);
}

// The error text of listing the models when the provider answers the list with this body.
template <typename Client>
QString ListModelsErrorThrough(FakeProvider &provider, const Assistant::AssistantSettings &settings,
                               const Core::SecretText &key, const QByteArray &body)
{
    provider.Server().on("GET", "/v1/models", HttpTestResponse::json(200, body));
    Client client(provider.Client());
    return ErrorOf(client.ListModelsAsync(settings, key, {}));
}

// How the reply says it ended: the reason as sent, refused, cut at the length limit.
inline void CompareStop(const Assistant::AssistantReply &reply, const std::optional<QString> &reason, bool refused,
                        bool cut)
{
    QCOMPARE(reply.StopReason, reason);
    QCOMPARE(reply.Refused, refused);
    QCOMPARE(reply.WasCut(), cut);
}

// The reply's calls as "id name arguments|...".
inline QString Calls(const Assistant::AssistantReply &reply)
{
    QStringList calls;
    for (const Assistant::AssistantCall &call : Assistant::ItemsOf(reply.Calls))
        calls.append(call.Id + u' ' + call.Name + u' ' + call.Arguments);
    return calls.join(u'|');
}

// One client's side of the behaviours both provider clients share: its name in its
// messages, where its questions go, and how its test asks (settings, key, system text).
struct ProviderSide
{
    QString Name;
    QByteArray AskPath;
    std::function<Asked(FakeProvider &)> Ask;
    // The error text of asking one question (its type into `type`, the pieces handed on
    // before it into `pieces`).
    std::function<QString(FakeProvider &, QString *type, QStringList *pieces, std::stop_token)> AskError;
    // The error text of listing the models when the provider answers the list with this body.
    std::function<QString(FakeProvider &, const QByteArray &body)> ListModelsError;
};

// The reply to a stream of these events ends as said.
inline void CompareStreamedStop(const ProviderSide &side, const QList<QByteArray> &events,
                                const std::optional<QString> &reason, bool refused, bool cut)
{
    FakeProvider provider;
    provider.Server().on("POST", side.AskPath, SseStream(events));
    CompareStop(side.Ask(provider).Reply, reason, refused, cut);
}

// An error event after the text "Part" stops the answer with the provider's message;
// what came before it has been handed on, nothing after.
inline void CheckErrorEventStopsTheAnswer(const ProviderSide &side, const QList<QByteArray> &events,
                                          const QString &message)
{
    FakeProvider provider;
    provider.Server().on("POST", side.AskPath, SseStream(events));
    QString type;
    QStringList pieces;
    QCOMPARE(side.AskError(provider, &type, &pieces, {}), side.Name + QStringLiteral(" stopped the answer: ") + message);
    QCOMPARE(type, QStringLiteral("Tarnwell::Assistant::AssistantException"));
    QCOMPARE(pieces, QStringList{QStringLiteral("Part")});
}

// A stream holding something the client cannot read fails, naming the problem.
inline void CheckUnreadableStream(const ProviderSide &side, const QList<QByteArray> &events, const QString &problem)
{
    FakeProvider provider;
    provider.Server().on("POST", side.AskPath, SseStream(events));
    QString type;
    QCOMPARE(side.AskError(provider, &type, nullptr, {}),
             side.Name + QStringLiteral(" sent an answer that could not be read: ") + problem + u'.');
    QCOMPARE(type, QStringLiteral("Tarnwell::Assistant::Providers::ProviderAnswerException"));
}

// A model list the client cannot read fails, naming the problem.
inline void CheckUnreadableModelList(const ProviderSide &side, const QByteArray &body, const QString &problem)
{
    FakeProvider provider;
    QCOMPARE(side.ListModelsError(provider, body),
             side.Name + QStringLiteral(" sent an answer that could not be read: ") + problem + u'.');
}

// A stream the connection cuts short is a network failure, whatever text it held.
inline void CheckCutShortStream(const ProviderSide &side, const QList<QByteArray> &events)
{
    FakeProvider provider;
    provider.Server().on("POST", side.AskPath, SseStream(events).truncated());
    QString type;
    QStringList pieces;
    side.AskError(provider, &type, &pieces, {});
    QCOMPARE(type, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
    QVERIFY(pieces.isEmpty());
}

// Stopping while the events come slowly ends the call as cancelled, well before the
// stream would have ended.
inline void CheckStopEndsASlowStream(const ProviderSide &side, const QList<QByteArray> &events,
                                     std::chrono::milliseconds between)
{
    FakeProvider provider;
    provider.Server().on("POST", side.AskPath, SseStream(events, between));
    std::stop_source stop;
    QTimer::singleShot(150, [&stop] { stop.request_stop(); });
    QElapsedTimer timer;
    timer.start();
    QString type;
    side.AskError(provider, &type, nullptr, stop.get_token());
    QCOMPARE(type, QStringLiteral("Tarnwell::Core::OperationCanceledException"));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

}
