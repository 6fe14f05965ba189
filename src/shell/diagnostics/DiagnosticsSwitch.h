#pragma once

#include <QString>

#include <optional>

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Desktop::Diagnostics {

// Keeps the diagnostics log on or off as the Diagnostics setting says; the
// TARNWELL_DIAGNOSTICS environment variable can keep it on against the setting.
class DiagnosticsSwitch
{
public:
    DiagnosticsSwitch() = delete;

    // Applies the setting now and after every Changed of the store, for as long as the
    // store lives. Without a folder the log goes to the default logs folder.
    static void Follow(Settings::SettingsStore &store, const std::optional<QString> &folder = std::nullopt);

    // On: the log is turned on (nothing happens when it is on). Off: the log is turned
    // off unless TARNWELL_DIAGNOSTICS, read now, asks for it.
    static void Apply(bool on, const std::optional<QString> &folder = std::nullopt);
};

}
