#pragma once

#include <exception>

namespace Tarnwell::Sql {

// Tests on connection failures. (Not to be confused with Tds::SqlErrors, the list of a
// server's messages.)
class SqlErrors
{
public:
    SqlErrors() = delete;

    // Whether the failure, or any exception inside it, is the TLS layer refusing the
    // server or a message that speaks of a certificate. False for no exception.
    static bool IsCertificateProblem(std::exception_ptr error);
    static bool IsCertificateProblem(const std::exception &error);
};

}
