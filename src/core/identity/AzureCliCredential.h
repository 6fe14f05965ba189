#pragma once

#include "core/identity/TokenCredential.h"

#include <chrono>

namespace Tarnwell::Core::Identity {

struct AzureCliCredentialOptions {
    // How long the command may run before it is stopped and the request fails.
    std::chrono::milliseconds ProcessTimeout{std::chrono::seconds(13)};
};

// The Azure command-line tool's own sign-in ("az login"): each token request runs
// `az account get-access-token --output json --resource <resource> [--tenant <tenant>]`
// directly (no shell), for one scope whose resource is the scope without "/.default".
// The tool's answer is checked before use. Nothing is kept; the tool keeps its own
// tokens.
//
// Failures: AuthenticationFailedException with a sentence for the user (the tool is
// missing, not signed in, too slow, or gave an answer that cannot be read);
// ArgumentException for a scope or tenant that cannot be passed to it;
// OperationCanceledException when stopped (the process is killed). Safe from many
// threads at once; each request runs its own process on the calling thread.
class AzureCliCredential final : public TokenCredential
{
public:
    explicit AzureCliCredential(AzureCliCredentialOptions options = {});

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token token) override;

private:
    const AzureCliCredentialOptions m_options;
};

}
