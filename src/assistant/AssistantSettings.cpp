#include "assistant/AssistantSettings.h"

#include "assistant/AssistantException.h"

#include <QUrl>

namespace Tarnwell::Assistant {

namespace {

bool IsBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QString WithoutTrailingSlashes(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u'/')
        --end;
    text.truncate(end);
    return text;
}

bool IsAbsoluteAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty())
        return false;
    // Web addresses need a host: "https://" alone is no address.
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && url.host().isEmpty())
        return false;
    return true;
}

}

QString AssistantSettings::EndpointOrDefault() const
{
    if (IsBlank(Endpoint))
        return (Provider == AssistantProvider::OpenAI ? OpenAIAddress : AnthropicAddress).toString();
    return WithoutTrailingSlashes(Endpoint->trimmed());
}

QString AssistantSettings::NameOf(AssistantProvider provider)
{
    return provider == AssistantProvider::OpenAI ? QStringLiteral("OpenAI") : QStringLiteral("Anthropic");
}

std::optional<AssistantProvider> AssistantSettings::Parse(const std::optional<QString> &text)
{
    const QString name = text.value_or(QString()).trimmed().toLower();
    if (name == u"anthropic" || name == u"claude")
        return AssistantProvider::Anthropic;
    if (name == u"openai")
        return AssistantProvider::OpenAI;
    return std::nullopt;
}

AssistantSettings AssistantSettings::Checked() const
{
    if (Model.trimmed().isEmpty())
        throw AssistantException(QStringLiteral("Give the ") + ProviderName() + QStringLiteral(" model to use")
                                 + (Provider == AssistantProvider::Anthropic
                                        ? QStringLiteral(", such as ") + AnthropicModel.toString()
                                        : QString())
                                 + u'.');
    const bool ownEndpoint = !IsBlank(Endpoint);
    if (ownEndpoint) {
        const QString trimmed = Endpoint->trimmed();
        if (!IsAbsoluteAddress(trimmed))
            throw AssistantException(QStringLiteral("The endpoint is not an address: ") + trimmed);
        const QString address = EndpointOrDefault();
        if (address.size() < 8 || !address.startsWith(u"https", Qt::CaseInsensitive)
            || QStringView(address).mid(5, 3) != u"://")
            throw AssistantException(QStringLiteral(
                "The endpoint must start with https://, so the key and your schema never travel in the clear."));
    }
    AssistantSettings checked;
    checked.Provider = Provider;
    if (ownEndpoint)
        checked.Endpoint = WithoutTrailingSlashes(Endpoint->trimmed());
    checked.Model = Model.trimmed();
    return checked;
}

}
