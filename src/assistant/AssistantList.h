#pragma once

#include <QList>

#include <memory>

namespace Tarnwell::Assistant {

// A list held by one of the assistant's records. The records count two lists as equal
// only when they are the same list object, so a list is shared, never copied, and
// never changed once made. A null pointer is an absent list.
template <class T>
using AssistantList = std::shared_ptr<const QList<T>>;

template <class T>
AssistantList<T> AssistantListOf(QList<T> items)
{
    return std::make_shared<const QList<T>>(std::move(items));
}

// The items of a list, or none when the list is absent.
template <class T>
const QList<T> &ItemsOf(const AssistantList<T> &list)
{
    static const QList<T> none;
    return list ? *list : none;
}

}
