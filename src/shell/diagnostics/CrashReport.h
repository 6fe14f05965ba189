#pragma once

#include <QDateTime>
#include <QString>

#include <exception>

namespace Tarnwell::Desktop::Diagnostics {

// The plain-text crash report: seven lines about the program, the moment and the
// place, an empty line, then the exception's description; CR LF after every line, the
// last one too, and the whole text scrubbed of secrets.
class CrashReport
{
public:
    CrashReport() = delete;

    // `when` is the local time of the crash with its offset from UTC.
    static QString Build(const QString &title, const std::exception &error, const QDateTime &when, bool keepsGoing);

    // The pieces, for reports written where an exception object is not at hand.
    // "<title> <major.minor.build>"
    static QString TitleLine(const QString &title);
    // "yyyy-MM-dd HH:mm:ss +hh:mm", invariant.
    static QString TimeText(const QDateTime &when);
    // "+hh:mm" or "-hh:mm".
    static QString OffsetText(int secondsFromUtc);
    // "System: <OS> (<architecture>), <runtime>"
    static QString SystemLine();
    // "Where: ..." for a program that keeps going or has to close.
    static QString WhereLine(bool keepsGoing);
    // "Diagnostics log: <path>" or "Diagnostics log: off"
    static QString DiagnosticsLine();
    // "Support: <mailbox>"
    static QString SupportLine();
    // The program's version in three parts.
    static QString VersionText();
    // The support mailbox, the address behind TarnwellLinks::SupportMail.
    static QString SupportAddress();
};

}
