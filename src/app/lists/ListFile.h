#pragma once

#include "app/lists/SavedList.h"

#include <QList>

#include <utility>

namespace Tarnwell::Fanwick::Desktop::Lists {

// The root of the saved-lists file: the lists in the order they are written.
class ListFile
{
public:
    ListFile() = default;
    explicit ListFile(QList<SavedList> lists)
        : m_lists(std::move(lists))
    {
    }

    const QList<SavedList> &Lists() const noexcept { return m_lists; }

    friend bool operator==(const ListFile &, const ListFile &) = default;

private:
    QList<SavedList> m_lists;
};

}
