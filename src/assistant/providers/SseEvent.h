#pragma once

#include <QString>

#include <optional>

namespace Tarnwell::Assistant::Providers {

// One server-sent event.
struct SseEvent
{
    std::optional<QString> Name; // from its "event:" line, trimmed; absent without one
    QString Data;                // its data lines joined by LF

    friend bool operator==(const SseEvent &, const SseEvent &) = default;
};

}
