#pragma once

#include "core/SecretText.h"

#include <QByteArray>

namespace Tarnwell::Sql::Tds {

// The FEDAUTH message (packet type 0x08) that carries an access token: DataLen, then the
// token as a four-byte byte count and UTF-16LE text. No nonce: the client does not ask for one.
class FedAuthTokenMessage
{
public:
    // The message holds the token: the caller wipes it once it has been sent.
    static QByteArray encode(const Core::SecretText &token);
};

}
