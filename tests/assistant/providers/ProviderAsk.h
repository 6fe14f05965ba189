#pragma once

// Asking a provider client against the fake provider, as the provider tests do: messages
// built in one line, the streamed text pieces gathered, the reply's calls as text.

#include "assistant/IAssistantProvider.h"
#include "assistant/providers/FakeProvider.h"

#include <QStringList>
#include <QTest>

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

}
