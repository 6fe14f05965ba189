#pragma once

#include "core/Errors.h"

namespace Tarnwell::Core {

// The OS secure store cannot be reached. The message is a complete sentence the sign-in
// shows unchanged; other callers catch it and say their own.
class SecureStoreUnavailableException : public Exception
{
public:
    explicit SecureStoreUnavailableException(std::exception_ptr inner)
        : Exception(UnavailableMessage(), std::move(inner))
    {
    }

    QString typeName() const override { return QStringLiteral("Tarnwell::Core::SecureStoreUnavailableException"); }

    static QString UnavailableMessage()
    {
        return QStringLiteral("Tarnwell keeps your sign-in in the system's secure store, and it cannot be reached. "
                              "On Linux, install and unlock a keyring such as gnome-keyring (libsecret), "
                              "or use your az login instead: turn on \"Use az login\" in Settings.");
    }
};

}
