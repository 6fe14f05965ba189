#pragma once

#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// What the tool tells the model about itself and what the user is looking at, filled in
// afresh for every request.
struct AssistantContext
{
    std::optional<QString> Tool;
    std::optional<QString> Platform;
    std::optional<QString> Dialect;
    std::optional<QString> SignedInAs;
    std::optional<QString> Server;   // the one server in view
    std::optional<QString> Database; // the one database in view
    std::optional<QString> Target;   // one line on what the tool acts on
    std::optional<QString> Selection;
    // Long sections.
    std::optional<QString> Objects;
    std::optional<QString> Differences;
    std::optional<QString> Statistics;
    std::optional<QString> Rules;
    std::optional<QString> Output;

    friend bool operator==(const AssistantContext &, const AssistantContext &) = default;
};

}
