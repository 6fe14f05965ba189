#pragma once

#include "core/identity/TokenCredential.h"

#include <QCoroTask>

#include <memory>
#include <stop_token>

namespace Tarnwell::Fanwick::Desktop::Services {

// Where the tool's Entra work gets its token credential: the signed-in account, which
// makes the credential once and caches it.
class ICredentialSource
{
public:
    virtual ~ICredentialSource() = default;

    // The cached credential, made on first use. Callable from any thread that runs an
    // event loop (a run asks for it off the UI thread); touches nothing on screen.
    // Failures of the sign-in (such as SignInRequiredException) and cancellation reach
    // the caller, and nothing is cached then.
    virtual QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(std::stop_token token) = 0;

protected:
    ICredentialSource() = default;
    ICredentialSource(const ICredentialSource &) = default;
    ICredentialSource &operator=(const ICredentialSource &) = default;
};

}
