#include "assistant/AssistantSecrets.h"

#include "assistant/AssistantException.h"
#include "assistant/AssistantSettings.h"
#include "core/SecureStoreUnavailableException.h"

namespace Tarnwell::Assistant {

AssistantSecrets::AssistantSecrets(Core::ISecretStore &store)
    : m_store(store)
{
}

QString AssistantSecrets::Key(AssistantProvider provider)
{
    return QStringLiteral("assistant-key:") + AssistantSettings::NameOf(provider).toLower();
}

bool AssistantSecrets::Has(AssistantProvider provider) const
{
    const std::optional<Core::SecretText> key = m_store.Get(Key(provider));
    return key && !key->isEmpty();
}

void AssistantSecrets::Set(AssistantProvider provider, const QString &key) const
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        throw AssistantException(QStringLiteral("The key is empty."));
    try {
        m_store.Set(Key(provider), Core::SecretText::fromQString(trimmed));
    } catch (const Core::SecureStoreUnavailableException &) {
        throw AssistantException(
            QStringLiteral("The key could not be kept: the system's secure store cannot be reached. "
                           "On Linux, install and unlock a keyring such as gnome-keyring."),
            std::current_exception());
    }
}

}
