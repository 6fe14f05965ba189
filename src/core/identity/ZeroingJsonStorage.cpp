#include "core/identity/ZeroingJsonStorage.h"

#include "core/SecretText.h"

#include <boost/json/memory_resource.hpp>

#include <new>

namespace Tarnwell::Core::Identity {

namespace {

class ZeroingResource final : public boost::json::memory_resource
{
    // Boost.JSON asks for at most the fundamental alignment, so plain new and delete do.
    void *do_allocate(std::size_t size, std::size_t) override { return ::operator new(size); }

    void do_deallocate(void *data, std::size_t size, std::size_t) override
    {
        secureZero(data, size);
        ::operator delete(data);
    }

    bool do_is_equal(const boost::json::memory_resource &other) const noexcept override { return this == &other; }
};

}

boost::json::storage_ptr ZeroingJsonStorage()
{
    static ZeroingResource resource;
    return boost::json::storage_ptr(&resource);
}

}
