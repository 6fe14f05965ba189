#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnwell::Fanwick {

// One element of "databases" in a project file, as written there. Every member may be
// absent; a password has no member, so none is ever read or written.
struct FanwickProjectDatabase {
    std::optional<QString> Server;
    std::optional<QString> Database;
    std::optional<QString> SignIn;
    std::optional<QString> User;
    std::optional<bool> TrustServerCertificate;

    friend bool operator==(const FanwickProjectDatabase &, const FanwickProjectDatabase &) = default;
};

// A whole project file, as written there. Every member may be absent; a null element of
// Databases is a JSON null in the array.
struct FanwickProjectFile {
    std::optional<QString> Name;
    std::optional<std::vector<std::optional<FanwickProjectDatabase>>> Databases;
    std::optional<QString> Script;
    std::optional<bool> StopOnFirstError;
    std::optional<bool> TransactionPerDatabase;
    std::optional<std::int32_t> TimeoutSeconds;
    std::optional<std::int32_t> AtATime;
    std::optional<std::int32_t> MaxRows;

    friend bool operator==(const FanwickProjectFile &, const FanwickProjectFile &) = default;
};

}
