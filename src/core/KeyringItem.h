#pragma once

#include "core/ProtectedSecretItem.h"

#include <QByteArray>

#include <memory>

namespace Tarnwell::Core {

// What tells one of the program's keyring items from another: its schema, label,
// kind, the attribute that names the instance, and how messages speak of it.
struct KeyringItemKind {
    const char *SchemaName;
    const char *Label;
    const char *KindValue;
    const char *KeyAttribute;
    const char *ContentType;
    const char *What;           // "the saved secrets", for error texts
    const char *IdentityPrefix; // "keyring:", for the in-process lock map
};

// One item in the Secret Service (Linux only; nothing elsewhere).
std::unique_ptr<ProtectedSecretItem> OpenKeyringItem(const KeyringItemKind &kind, QByteArray key);

}
