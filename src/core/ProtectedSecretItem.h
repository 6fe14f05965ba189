#pragma once

#include "core/SecretText.h"

#include <QString>

#include <memory>

namespace Tarnwell::Core {

// One protected blob in the operating system's per-user secure store: the seam between
// the secret store's dictionary rules and each platform's store. Every call goes to the
// store; nothing is cached. Failures are thrown as the program's own error kinds.
//
// Platforms: Linux has a Secret Service item (KeyringSecretItem.cpp). Windows (a
// data-protected `secrets.bin` in the folder) and macOS (a keychain generic-password
// item) plug in here with their own Open; they are not written yet.
class ProtectedSecretItem
{
public:
    virtual ~ProtectedSecretItem() = default;

    // Names the stored blob process-wide: two items with the same identity read and
    // write the same bytes, so they share one lock.
    virtual QString Identity() const = 0;
    // The item's bytes whole; empty when the item is absent or holds no bytes.
    virtual SecretText Read() = 0;
    // Replaces the item's bytes whole, creating the item when it is missing.
    virtual void Write(const SecretText &bytes) = 0;
    // Deletes the item; nothing happens when it is absent.
    virtual void Clear() = 0;

    // The platform's item for the secrets of a data folder. Describes the item only:
    // reads and writes nothing.
    static std::unique_ptr<ProtectedSecretItem> Open(const QString &folder);

protected:
    ProtectedSecretItem() = default;
    ProtectedSecretItem(const ProtectedSecretItem &) = default;
    ProtectedSecretItem &operator=(const ProtectedSecretItem &) = default;
};

}
