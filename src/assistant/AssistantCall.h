#pragma once

#include <QString>

namespace Tarnwell::Assistant {

// The model's request to run one action.
struct AssistantCall
{
    QString Id;
    QString Name;
    QString Arguments; // JSON text, as the model wrote it

    friend bool operator==(const AssistantCall &, const AssistantCall &) = default;
};

}
