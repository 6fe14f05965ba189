#pragma once

#include "core/SecretText.h"

#include <QDateTime>

namespace Tarnwell::Core::Identity {

// A bearer token and the moment it stops being accepted. The token text is a secret:
// it is never logged, and its memory is zeroed when the record goes away.
struct AccessToken {
    SecretText Token;
    QDateTime ExpiresOn;

    bool operator==(const AccessToken &) const = default;
};

}
