#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick {

// A read-only list shared by reference. Two lists are equal only when they are the same
// instance: result records hold large row lists, and comparing a record must not walk
// its rows. Every default-made list is the same empty list.
template <typename T>
class SharedList
{
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SharedList() = default;
    explicit SharedList(std::vector<T> items)
        : m_items(std::make_shared<const std::vector<T>>(std::move(items)))
    {
    }
    explicit SharedList(std::initializer_list<T> items)
        : SharedList(std::vector<T>(items))
    {
    }
    explicit SharedList(std::shared_ptr<const std::vector<T>> items)
        : m_items(std::move(items))
    {
    }

    std::size_t size() const noexcept { return m_items ? m_items->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const T &operator[](std::size_t index) const { return (*m_items)[index]; }
    const_iterator begin() const noexcept { return items().begin(); }
    const_iterator end() const noexcept { return items().end(); }
    const std::vector<T> &items() const noexcept { return m_items ? *m_items : emptyItems(); }

    friend bool operator==(const SharedList &a, const SharedList &b) noexcept { return a.m_items == b.m_items; }

    std::size_t identityHash() const noexcept { return std::hash<const void *>()(m_items.get()); }

private:
    static const std::vector<T> &emptyItems() noexcept
    {
        static const std::vector<T> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<T>> m_items;
};

}
