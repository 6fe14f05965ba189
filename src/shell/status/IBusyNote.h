#pragma once

#include <QString>

namespace Tarnwell::Desktop::Status {

// A busy note as a window's status hub sees it: something counted as busy, with an
// optional text of what is being done.
class IBusyNote
{
public:
    virtual ~IBusyNote() = default;
    virtual QString Text() const = 0;
};

}
