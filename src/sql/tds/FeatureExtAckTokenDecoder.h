#pragma once

#include "sql/tds/Tokens.h"

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// FEATUREEXTACK: features, each an id, a four-byte length and data, until the id 0xFF. It has
// no length of its own, so it is read feature by feature.
class FeatureExtAckTokenDecoder
{
public:
    static constexpr std::uint8_t Terminator = 0xFF;
    // One feature's acknowledgement is small; a larger one is refused.
    static constexpr std::uint32_t MaxFeatureBytes = 64 * 1024;

    void start();
    bool step(ByteCursor &cursor);
    FeatureExtAckToken take();

private:
    bool m_done = true;
    FeatureExtAckToken m_token;
};

}
