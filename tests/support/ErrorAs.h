#pragma once

#include <exception>
#include <optional>

namespace Tarnwell::Testing {

// The error as the type E when it is one (or derives from it); nothing otherwise.
template <typename E>
std::optional<E> as(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

}
