#pragma once

#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// The content of assistant.json as written; absent members are left out of the file.
struct AssistantSettingsFile
{
    std::optional<QString> Provider;
    std::optional<QString> Endpoint;
    std::optional<QString> Model;

    friend bool operator==(const AssistantSettingsFile &, const AssistantSettingsFile &) = default;
};

}
