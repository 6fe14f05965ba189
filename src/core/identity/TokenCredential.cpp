#include "core/identity/TokenCredential.h"

namespace Tarnwell::Core::Identity {

// Out of line so the class has one home for its vtable.
TokenCredential::~TokenCredential() = default;

}
