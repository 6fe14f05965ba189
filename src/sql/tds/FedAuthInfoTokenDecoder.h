#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// FEDAUTHINFO: a count of options, each an id with a length and an offset (counted from the
// count field), then the UTF-16LE texts: the STS URL (1) and the SPN (2).
class FedAuthInfoTokenDecoder
{
public:
    // The token's own size is bounded: it holds two URLs.
    static constexpr std::uint32_t MaxLength = 64 * 1024;
    static constexpr std::uint8_t StsUrlId = 0x01;
    static constexpr std::uint8_t SpnId = 0x02;

    static FedAuthInfoToken decode(ByteCursor &body);
};

}
