#pragma once

#include <boost/json/storage_ptr.hpp>

namespace Tarnwell::Core::Identity {

// Memory for JSON that holds tokens: zeroed before it is given back, so no copy of a
// token lingers in freed memory. Shared by the whole process; safe from any thread.
boost::json::storage_ptr ZeroingJsonStorage();

}
