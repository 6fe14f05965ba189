#pragma once

#include "core/identity/SignInAccount.h"
#include "core/identity/SignInMode.h"
#include "core/identity/TokenCredential.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Core::Identity {

// The Entra sign-in as the account view model uses it: credentials for everything that
// needs an Entra token, the interactive browser sign-in and the remembered account.
class ISignInService
{
public:
    virtual ~ISignInService() = default;

    // A credential for the mode, wrapped so each token request is logged. Browser mode
    // without a remembered account (and automatic browser sign-in off) throws
    // SignInRequiredException.
    virtual QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(SignInMode mode,
                                                                             std::stop_token token) = 0;
    // Runs the interactive browser sign-in and remembers its account, replacing any
    // earlier one.
    virtual QCoro::Task<SignInAccount> SignInAsync(std::stop_token token) = 0;
    // The remembered browser account, or nothing.
    virtual QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token token) = 0;
    // Forgets the remembered browser account; true when there was one.
    virtual bool SignOut() = 0;

protected:
    ISignInService() = default;
    ISignInService(const ISignInService &) = default;
    ISignInService &operator=(const ISignInService &) = default;
};

}
