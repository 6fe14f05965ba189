#pragma once

#include "core/Errors.h"

namespace Tarnwell::Core::Identity {

// A credential could not get a token or sign the user in. The message is a complete
// sentence for the user; the cause, when there is one, is the inner exception.
TARNWELL_EXCEPTION_TYPE(AuthenticationFailedException, Exception,
                        "Tarnwell::Core::Identity::AuthenticationFailedException")

// The tokens kept for the account no longer suffice and the user has to sign in again
// (nothing kept, or the sign-in service refused what was kept). A credential that may
// not open the browser by itself fails with this instead.
TARNWELL_EXCEPTION_TYPE(AuthenticationRequiredException, AuthenticationFailedException,
                        "Tarnwell::Core::Identity::AuthenticationRequiredException")

// The token cache could not be kept in, or read from, the OS secure store. Appears as
// the inner exception of the error that the sign-in or token request fails with.
TARNWELL_EXCEPTION_TYPE(TokenCachePersistenceException, Exception,
                        "Tarnwell::Core::Identity::TokenCachePersistenceException")

}
