#pragma once

#include <QString>

#include <optional>

namespace Tarnwell::Desktop::Diagnostics {

// The last line of defence: a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL)
// writes a crash report and the last-crash marker before the process ends as it would
// have. Nothing in a signal handler may allocate or lock, so everything but the time and
// the stack is prepared beforehand, scrubbed, and the handler only formats numbers and
// writes bytes.
class CrashSignals
{
public:
    CrashSignals() = delete;

    // Hooks the five signals (once per process) and prepares the report.
    static void Install(const QString &title, const std::optional<QString> &folder = std::nullopt);
    // Prepares the report again, for a changed diagnostics log or time zone offset.
    static void Prepare();
    // A report of this crash is on disk already (saved on the way to the signal): the
    // handler then only lets the process end.
    static void MarkReportSaved();
};

}
