#pragma once

// The SQL error a client call ended with, for the tests that talk to the test server.

#include "sql/tds/SqlException.h"
#include "support/AwaitTask.h"
#include "support/ErrorAs.h"

#include <exception>
#include <optional>

namespace Tarnwell::Testing {

inline std::optional<Sql::Tds::SqlException> sqlFailure(const std::exception_ptr &error)
{
    return as<Sql::Tds::SqlException>(error);
}

}
