#pragma once

#include "shell/settings/ThemeChoice.h"
#include "shell/themes/ThemeVariant.h"

class QCoreApplication;

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Desktop::Themes {

// Applies the theme setting to the application: the requested variant is a value of the
// application object (its ThemeState), so it governs every window.
class ThemeSwitcher
{
public:
    ThemeSwitcher() = delete;

    // Sets the application's variant from the store's current theme now and again after
    // every Changed of the store, for as long as both live.
    static void Follow(QCoreApplication *application, Settings::SettingsStore &store);

    // Light and Dark give their variants; System and any number outside 0 to 2 give Default.
    static ThemeVariant ToVariant(Settings::ThemeChoice choice);
};

}
