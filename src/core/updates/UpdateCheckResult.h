#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace Tarnwell::Core::Updates {

// The outcome of one update check. When the check failed, Problem holds the sentence
// to show and Latest, Date and Downloads are none.
struct UpdateCheckResult {
    // The version file was read and its version understood.
    bool Ok = false;
    // The running version as the client holds it, also on failure.
    QString Running;
    // The version text exactly as the file gives it.
    std::optional<QString> Latest;
    // The file's release date; none when absent or malformed.
    std::optional<QDate> Date;
    // The file's download address as given.
    std::optional<QString> Downloads;
    // The running version parses as a version and is lower than Latest.
    bool IsNewer = false;
    std::optional<QString> Problem;

    bool operator==(const UpdateCheckResult &) const = default;
};

}
