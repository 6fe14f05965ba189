#pragma once

#include "assistant/AssistantProvider.h"
#include "core/ISecretStore.h"

#include <QString>

namespace Tarnwell::Assistant {

// The provider keys, kept in the secret store under "assistant-key:" and the provider's
// name in lower case; never in a file of the assistant's own.
class AssistantSecrets
{
public:
    explicit AssistantSecrets(Core::ISecretStore &store);

    // The entry a provider's key is kept under.
    static QString Key(AssistantProvider provider);

    // A non-empty key is saved for the provider (false when the store cannot be read).
    bool Has(AssistantProvider provider) const;

    // Saves the key, trimmed; throws AssistantException when it is blank or the secure
    // store cannot be reached.
    void Set(AssistantProvider provider, const QString &key) const;

    // The service reads keys through it, the settings dialog forgets them through it.
    Core::ISecretStore &Store() const noexcept { return m_store; }

private:
    Core::ISecretStore &m_store;
};

}
