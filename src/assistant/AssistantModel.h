#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// One entry of a provider's model list.
struct AssistantModel
{
    QString Id;   // the id to put in the settings
    QString Name; // the name to show
    std::optional<QDateTime> Released; // with its offset from UTC

    friend bool operator==(const AssistantModel &, const AssistantModel &) = default;
};

}
