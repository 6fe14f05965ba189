#include "core/KeyringItem.h"
#include "core/identity/TokenCache.h"

namespace Tarnwell::Core::Identity {

#ifdef __linux__

namespace {
// The token cache's own item in the Secret Service, apart from the saved secrets.
const KeyringItemKind TokenCacheItem{"com.tarnwell.TokenCache", "Tarnwell sign-in tokens", "Token cache",
                                     "Name", "application/json", "the sign-in tokens", "keyring-token-cache:"};
}

std::unique_ptr<ProtectedSecretItem> OpenTokenCacheItem(const QString &cacheName)
{
    return OpenKeyringItem(TokenCacheItem, cacheName.toUtf8());
}

#else

std::unique_ptr<ProtectedSecretItem> OpenTokenCacheItem(const QString &)
{
    return nullptr;
}

#endif

}
