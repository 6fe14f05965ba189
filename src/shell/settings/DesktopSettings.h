#pragma once

#include "shell/settings/ThemeChoice.h"

#include <QString>

#include <optional>

namespace Tarnwell::Desktop::Settings {

// The shared desktop settings kept in desktop.json. A value: editors make a new one and
// hand it to SettingsStore::Save. Equality compares all five members; texts compare
// ordinally and two absent texts are equal.
struct DesktopSettings {
    DesktopSettings(std::optional<QString> tenantId = std::nullopt, std::optional<QString> rulesFile = std::nullopt,
                    bool useAzureCli = false, ThemeChoice theme = ThemeChoice::System, bool diagnostics = false)
        : TenantId(std::move(tenantId)),
          RulesFile(std::move(rulesFile)),
          UseAzureCli(useAzureCli),
          Theme(theme),
          Diagnostics(diagnostics)
    {
    }

    // The Entra tenant to sign in to and to list Azure databases in.
    std::optional<QString> TenantId;
    // A rules file's path; kept and written back, never read here.
    std::optional<QString> RulesFile;
    // Entra tokens from an existing Azure command-line sign-in instead of the browser.
    bool UseAzureCli;
    ThemeChoice Theme;
    // Whether the diagnostics log is written.
    bool Diagnostics;

    friend bool operator==(const DesktopSettings &, const DesktopSettings &) = default;
};

}
