#pragma once

#include <QString>

namespace Tarnwell::Assistant {

// An action a tool offers to the model.
struct AssistantAction
{
    QString Name;
    QString Description;
    QString Parameters; // JSON Schema text of the object of arguments it takes
    bool Changes = false; // the user confirms each call before it runs

    friend bool operator==(const AssistantAction &, const AssistantAction &) = default;
};

}
