#include "shell/diagnostics/DiagnosticsSwitch.h"

#include "core/diagnostics/DiagnosticLog.h"
#include "shell/diagnostics/CrashHandler.h"
#include "shell/settings/SettingsStore.h"

namespace Tarnwell::Desktop::Diagnostics {

using Core::Diagnostics::DiagnosticLog;

namespace {
constexpr const char *DiagnosticsVariable = "TARNWELL_DIAGNOSTICS";
}

void DiagnosticsSwitch::Follow(Settings::SettingsStore &store, const std::optional<QString> &folder)
{
    Apply(store.Current().Diagnostics, folder);
    QObject::connect(&store, &Settings::SettingsStore::Changed, &store,
                     [&store, folder] { Apply(store.Current().Diagnostics, folder); });
}

void DiagnosticsSwitch::Apply(bool on, const std::optional<QString> &folder)
{
    if (on) {
        DiagnosticLog::TurnOn(folder);
    } else if (DiagnosticLog::IsOn()) {
        const std::optional<QString> asked = qEnvironmentVariableIsSet(DiagnosticsVariable)
                                                 ? std::optional<QString>(qEnvironmentVariable(DiagnosticsVariable))
                                                 : std::nullopt;
        if (!DiagnosticLog::IsAskedFor(asked))
            DiagnosticLog::TurnOff();
    }
    // The crash report written from a fatal signal names the log as it is now.
    CrashHandler::RefreshPrepared();
}

}
