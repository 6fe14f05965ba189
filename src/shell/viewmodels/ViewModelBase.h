#pragma once

#include <QObject>

#include <type_traits>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

// The base of every view model whose state changes on screen. Change notification is
// Qt's: each Q_PROPERTY names its NOTIFY signal, and SetProperty emits it only when the
// value really changes.
class ViewModelBase : public QObject
{
    Q_OBJECT

public:
    explicit ViewModelBase(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

protected:
    // Stores the value and emits the signal when it differs from the old one; true then.
    template <typename T, typename U, typename Derived>
    bool SetProperty(T &field, U &&value, void (Derived::*changed)())
    {
        static_assert(std::is_base_of_v<ViewModelBase, Derived>, "the signal must belong to this view model");
        if (field == value)
            return false;
        field = std::forward<U>(value);
        (static_cast<Derived *>(this)->*changed)();
        return true;
    }
};

}
