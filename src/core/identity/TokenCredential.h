#pragma once

#include "core/identity/AccessToken.h"
#include "core/identity/TokenRequestContext.h"

#include <QCoroTask>

#include <stop_token>

namespace Tarnwell::Core::Identity {

// Something that can get Entra access tokens: the browser sign-in, the Azure
// command-line tool's sign-in, or a wrapper around either (DiagnosticCredential).
// Everything that needs a token (SQL connections, Resource Graph, the profile photo)
// holds one of these and asks it per request, so a token is always fresh enough.
//
// Contract for implementations:
// - GetTokenAsync may be called from any thread that runs a Qt event loop, and from
//   several at once; the coroutine resumes on the calling thread.
// - A request stopped through the stop token ends with
//   Tarnwell::Core::OperationCanceledException (or a kind derived from it); every other
//   failure is some other exception, which callers pass on unchanged.
// - The credential must outlive every call in progress; holders keep it in a shared_ptr.
class TokenCredential
{
public:
    virtual ~TokenCredential();

    virtual QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token token) = 0;

protected:
    TokenCredential() = default;
    TokenCredential(const TokenCredential &) = default;
    TokenCredential &operator=(const TokenCredential &) = default;
};

}
