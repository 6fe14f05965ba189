#pragma once

#include "core/Errors.h"

namespace Tarnwell::Core::Identity {

// The browser sign-in is asked for while nobody is signed in. Its message is the
// sentence the account menu and the run show.
class SignInRequiredException : public Exception
{
public:
    SignInRequiredException()
        : Exception(QStringLiteral("Sign in to Tarnwell first."))
    {
    }

    QString typeName() const override { return QStringLiteral("Tarnwell::Core::Identity::SignInRequiredException"); }
};

}
