#include "shell/diagnostics/CrashReport.h"

#include "TarnwellConfig.h"
#include "core/TarnwellLinks.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/KnownSecrets.h"
#include "core/diagnostics/SecretScrubber.h"

#include <QStringList>
#include <QSysInfo>

#include <cstdlib>
#include <utility>

namespace Tarnwell::Desktop::Diagnostics {

using Core::Diagnostics::DiagnosticLog;
using Core::Diagnostics::KnownSecrets;
using Core::Diagnostics::SecretScrubber;

namespace {

constexpr QLatin1StringView LineEnd("\r\n");

QString ArchitectureName()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    static const std::pair<const char *, const char *> names[] = {
        {"x86_64", "X64"}, {"i386", "X86"}, {"arm64", "Arm64"}, {"arm", "Arm"},
        {"wasm", "Wasm"}, {"s390x", "S390x"}, {"loongarch64", "LoongArch64"}, {"power64", "Ppc64le"},
    };
    for (const auto &[qtName, shown] : names)
        if (cpu == QLatin1StringView(qtName))
            return QString::fromLatin1(shown);
    return cpu;
}

// What the program was built with: the toolkit and the compiler, fixed at build time.
QString RuntimeText()
{
#if defined(__clang__)
    const QString compiler =
        QStringLiteral("Clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
    const QString compiler = QStringLiteral("an unknown compiler");
#endif
    return QStringLiteral("Qt " QT_VERSION_STR ", ") + compiler;
}

}

QString CrashReport::Build(const QString &title, const std::exception &error, const QDateTime &when, bool keepsGoing)
{
    const QStringList lines = {
        TitleLine(title),
        QStringLiteral("When: ") + TimeText(when),
        SystemLine(),
        WhereLine(keepsGoing),
        DiagnosticsLine(),
        SupportLine(),
        QString(),
        DiagnosticLog::Describe(error),
    };
    // The secrets an operation holds right now are masked too: a crash in the middle of a
    // sign-in may quote one where no pattern would find it.
    return KnownSecrets::MaskKept(SecretScrubber::Scrub(lines.join(LineEnd) + LineEnd));
}

QString CrashReport::TitleLine(const QString &title)
{
    return title + QLatin1Char(' ') + VersionText();
}

QString CrashReport::TimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + OffsetText(when.offsetFromUtc());
}

QString CrashReport::OffsetText(int secondsFromUtc)
{
    const int minutes = std::abs(secondsFromUtc) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(secondsFromUtc < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CrashReport::SystemLine()
{
    return QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") + ArchitectureName()
           + QStringLiteral("), ") + RuntimeText();
}

QString CrashReport::WhereLine(bool keepsGoing)
{
    return QStringLiteral("Where: ")
           + (keepsGoing ? QStringLiteral("the screen's thread; the app kept going")
                         : QStringLiteral("a background thread; the app had to close"));
}

QString CrashReport::DiagnosticsLine()
{
    return QStringLiteral("Diagnostics log: ") + DiagnosticLog::CurrentPath().value_or(QStringLiteral("off"));
}

QString CrashReport::SupportLine()
{
    return QStringLiteral("Support: ") + SupportAddress();
}

QString CrashReport::VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(Config::VersionMajor).arg(Config::VersionMinor).arg(Config::VersionPatch);
}

QString CrashReport::SupportAddress()
{
    QString link = Core::TarnwellLinks::SupportMail();
    return link.remove(0, qsizetype(sizeof("mailto:") - 1));
}

}
