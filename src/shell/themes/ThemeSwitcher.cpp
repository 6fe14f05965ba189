#include "shell/themes/ThemeSwitcher.h"

#include "shell/settings/SettingsStore.h"
#include "shell/themes/ThemeState.h"

#include <QCoreApplication>

namespace Tarnwell::Desktop::Themes {

using Settings::SettingsStore;
using Settings::ThemeChoice;

ThemeVariant ThemeSwitcher::ToVariant(ThemeChoice choice)
{
    switch (choice) {
    case ThemeChoice::Light: return ThemeVariant::Light;
    case ThemeChoice::Dark: return ThemeVariant::Dark;
    default: return ThemeVariant::Default;
    }
}

void ThemeSwitcher::Follow(QCoreApplication *application, SettingsStore &store)
{
    ThemeState *state = ThemeState::Of(application);
    if (!state)
        return;
    state->SetRequestedVariant(ToVariant(store.Current().Theme));
    // The state is the context: the connection ends with the application object.
    QObject::connect(&store, &SettingsStore::Changed, state,
                     [state, &store] { state->SetRequestedVariant(ToVariant(store.Current().Theme)); });
}

}
