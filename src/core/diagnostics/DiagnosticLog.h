#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace Tarnwell::Core::Diagnostics {

// The process-wide diagnostics log: off unless the user asks for it (the diagnostics
// setting or TARNWELL_DIAGNOSTICS). While on, any thread adds entries under an area
// ("Sql", "Token", "Azure", "Update", "SignIn", "Screen", "Task", "Crash", "Log"); every
// entry's message goes through SecretScrubber::Scrub first, then has the secrets kept in
// KnownSecrets masked. It also describes
// exceptions, saves crash files (whether the log is on or not) and names the program
// in file names.
//
// None of it throws for the ordinary failures of files: a log that cannot be opened
// stays off, a failed append turns it off, a crash file that cannot be written is
// reported as none.
class DiagnosticLog
{
public:
    DiagnosticLog() = delete;

    // Whether a log file is open.
    static bool IsOn();
    // The open log's full path; none while the log is off. Safe to read from any thread
    // at any time, a crash handler included.
    static std::optional<QString> CurrentPath();

    // Opens a new log file in the folder (by default `logs` in the data folder) and
    // returns its path, or the open log's path when one is open already; none when it
    // could not be opened.
    static std::optional<QString> TurnOn(const std::optional<QString> &folder = std::nullopt);
    // Writes a last entry and closes the log.
    static void TurnOff();

    // Adds one entry while the log is on; costs one check while it is off. A null area
    // or message adds nothing in its place.
    static void Write(const QString &area, const QString &message);
    // Adds "<what> failed: <description of the exception>" while the log is on; the
    // exception is not described while the log is off.
    static void Error(const QString &area, const QString &what, const std::exception &error);
    // "<type>: <message>", a "  Inner: <type>: <message>" line for each inner
    // exception, then the outer exception's stack trace; scrubbed, known secrets masked.
    static QString Describe(const std::exception &error);

    // Writes the scrubbed text (known secrets masked) as a new crash file in the folder
    // (by default the `logs` folder), whole or not at all, and returns its path, or none
    // when it could not be written. Also adds it
    // to the log as a "Crash" entry while the log is on.
    static std::optional<QString> SaveCrash(const QString &text, const std::optional<QString> &folder = std::nullopt);

    // Whether a setting text asks for the log: "1", "true", "yes" or "on", trimmed, in
    // any letter case.
    static bool IsAskedFor(const std::optional<QString> &value);
    // The running program's file name without extension ("tarnwell" when it has none),
    // with every character but letters, decimal digits and "." turned into "_".
    static QString AppName();

private:
    static void EnsureStarted();
    static std::optional<QString> Open(const std::optional<QString> &folder);
    // Deletes all but the `keep` newest files in the folder whose names are `prefix`,
    // anything, ".log"; false when the folder cannot be listed.
    static bool Prune(const QString &folder, const QString &prefix, int keep);
    // Called with the lock held.
    static void Close();
    static QStringList Header();
};

}
