#pragma once

#include "core/SecretText.h"

#include <QString>

#include <optional>

namespace Tarnwell::Core {

// A small dictionary of long-lived secrets (remembered passwords, provider keys) kept in
// the operating system's protected per-user store. Keys are opaque text compared
// ordinally and case-sensitively.
class ISecretStore
{
public:
    virtual ~ISecretStore() = default;

    // The secret under the key; nothing when it is absent or the store cannot be read.
    virtual std::optional<SecretText> Get(const QString &key) = 0;
    // Stores or replaces the secret under the key. Throws SecureStoreUnavailableException
    // when the store cannot be read or written.
    virtual void Set(const QString &key, const SecretText &value) = 0;
    // True when the key was there and is now gone; false when it was absent or the store
    // cannot be used.
    virtual bool Remove(const QString &key) = 0;

protected:
    ISecretStore() = default;
    ISecretStore(const ISecretStore &) = default;
    ISecretStore &operator=(const ISecretStore &) = default;
};

}
