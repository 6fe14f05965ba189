#include "core/diagnostics/DiagnosticLog.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/TarnwellPaths.h"
#include "core/AtomicFile.h"
#include "core/diagnostics/KnownSecrets.h"
#include "core/diagnostics/SecretScrubber.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <mutex>

namespace Tarnwell::Core::Diagnostics {

namespace {

constexpr int KeptFiles = 9;
constexpr const char *DiagnosticsVariable = "TARNWELL_DIAGNOSTICS";
constexpr const char *UnnamedProgram = "tarnwell";
constexpr const char *LineEnd = "\r\n";
// Inner exceptions are followed this far at most, so a chain that loops cannot hang a
// crash report.
constexpr int MaxInnerExceptions = 64;

struct LogState {
    std::mutex lock;
    // Guarded by the lock.
    std::unique_ptr<QFile> writer;
    // Read without the lock: whether a writer is open, and its path. An entry whose
    // check races with a close is either written before the close or dropped.
    std::atomic<bool> open = false;
    std::atomic<std::shared_ptr<const QString>> path;
    std::atomic<int> crashFiles = 0;
};

LogState &state()
{
    // Never destroyed: entries may still be written while static objects are torn down.
    static LogState *const log = new LogState;
    return *log;
}

QString defaultFolder()
{
    return QDir(TarnwellPaths::AppDataFolder()).filePath(QStringLiteral("logs"));
}

QString processId()
{
    return QString::number(QCoreApplication::applicationPid());
}

// The local time in file names, such as 20240501-101502-123.
QString fileStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// The entry program's own name, as it is; empty when it cannot be told.
QString entryProgramName()
{
    QString path;
    if (QCoreApplication::instance()) {
        path = QCoreApplication::applicationFilePath();
    } else {
#if defined(Q_OS_LINUX)
        // Before the application object exists (a very early crash) the kernel still knows.
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
#endif
    }
    QString name = QFileInfo(path).completeBaseName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return name;
}

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(Config::VersionMajor).arg(Config::VersionMinor).arg(Config::VersionPatch);
}

// An offset from UTC such as +02:00 or -05:30.
QString utcOffsetText(const QDateTime &local)
{
    const int seconds = local.offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString architectureName()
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

QString runtimeText()
{
    QString compiler;
#if defined(__clang__)
    compiler = QStringLiteral("Clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    compiler = QStringLiteral("MSVC %1").arg(_MSC_FULL_VER);
#else
    compiler = QStringLiteral("an unknown compiler");
#endif
    return QStringLiteral("Qt " QT_VERSION_STR ", ") + compiler;
}

bool writeAll(QFile &file, const QByteArray &bytes)
{
    // The file is unbuffered, so a write that returns has reached the operating system.
    return file.write(bytes) == bytes.size();
}

std::exception_ptr innerOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->inner();
    if (const auto *nested = dynamic_cast<const std::nested_exception *>(&error))
        return nested->nested_ptr();
    return nullptr;
}

}

void DiagnosticLog::EnsureStarted()
{
    // The first use of the log reads the environment once; a thread-safe local static
    // makes every other first use wait for it.
    static const bool started = [] {
        const std::optional<QString> asked = qEnvironmentVariableIsSet(DiagnosticsVariable)
                                                 ? std::optional<QString>(qEnvironmentVariable(DiagnosticsVariable))
                                                 : std::nullopt;
        if (IsAskedFor(asked))
            Open(std::nullopt);
        return true;
    }();
    Q_UNUSED(started);
}

bool DiagnosticLog::IsOn()
{
    EnsureStarted();
    LogState &log = state();
    std::lock_guard guard(log.lock);
    return log.writer != nullptr;
}

std::optional<QString> DiagnosticLog::CurrentPath()
{
    EnsureStarted();
    const std::shared_ptr<const QString> path = state().path.load();
    if (!path)
        return std::nullopt;
    return *path;
}

std::optional<QString> DiagnosticLog::TurnOn(const std::optional<QString> &folder)
{
    EnsureStarted();
    return Open(folder);
}

std::optional<QString> DiagnosticLog::Open(const std::optional<QString> &folder)
{
    LogState &log = state();
    std::lock_guard guard(log.lock);
    if (log.writer)
        return *log.path.load();

    const QString directory = folder.value_or(defaultFolder());
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return std::nullopt;
    const QString app = AppName();
    if (!Prune(directory, app + QLatin1Char('-'), KeptFiles))
        return std::nullopt;

    // A log turned off and on again within the same millisecond would otherwise append a
    // second session, header and all, to the first one's file: such a file gets a number.
    const QString stem = app + QLatin1Char('-') + fileStamp() + QLatin1Char('-') + processId();
    QString path;
    std::unique_ptr<QFile> writer;
    for (int attempt = 1; !writer && attempt <= 100; ++attempt) {
        const QString number = attempt == 1 ? QString() : QLatin1Char('-') + QString::number(attempt);
        const QString name = stem + number + QStringLiteral(".log");
        path = QDir::toNativeSeparators(QDir(directory).absoluteFilePath(name));
        auto candidate = std::make_unique<QFile>(path);
        if (candidate->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            writer = std::move(candidate);
        else if (!QFileInfo::exists(path))
            return std::nullopt;
    }
    if (!writer)
        return std::nullopt;
    QByteArray header;
    for (const QString &line : Header())
        header += line.toUtf8() + LineEnd;
    if (!writeAll(*writer, header)) {
        writer->close();
        return std::nullopt;
    }

    log.writer = std::move(writer);
    log.path.store(std::make_shared<const QString>(path));
    log.open.store(true, std::memory_order_release);
    return path;
}

void DiagnosticLog::TurnOff()
{
    EnsureStarted();
    Write(QStringLiteral("Log"), QStringLiteral("Diagnostics turned off."));
    LogState &log = state();
    std::lock_guard guard(log.lock);
    Close();
}

void DiagnosticLog::Close()
{
    LogState &log = state();
    log.open.store(false, std::memory_order_release);
    log.path.store(nullptr);
    const std::unique_ptr<QFile> writer = std::move(log.writer);
    if (writer)
        writer->close();
}

void DiagnosticLog::Write(const QString &area, const QString &message)
{
    EnsureStarted();
    LogState &log = state();
    if (!log.open.load(std::memory_order_acquire))
        return;

    const QString entry = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                          + QStringLiteral("Z [") + area + QStringLiteral("] ")
                          + KnownSecrets::MaskKept(SecretScrubber::Scrub(message));
    const QByteArray line = entry.toUtf8() + LineEnd;

    std::lock_guard guard(log.lock);
    if (!log.writer)
        return;
    // A full disk or a vanished device turns the log off quietly, until it is turned on again.
    if (!writeAll(*log.writer, line))
        Close();
}

void DiagnosticLog::Error(const QString &area, const QString &what, const std::exception &error)
{
    EnsureStarted();
    if (!state().open.load(std::memory_order_acquire))
        return;
    Write(area, what + QStringLiteral(" failed: ") + Describe(error));
}

QString DiagnosticLog::Describe(const std::exception &error)
{
    EnsureStarted();
    QStringList lines{typeNameOf(error) + QStringLiteral(": ") + messageOf(error)};
    std::exception_ptr inner = innerOf(error);
    for (int depth = 0; inner && depth < MaxInnerExceptions; ++depth) {
        try {
            std::rethrow_exception(inner);
        } catch (const std::exception &cause) {
            lines << QStringLiteral("  Inner: ") + typeNameOf(cause) + QStringLiteral(": ") + messageOf(cause);
            inner = innerOf(cause);
        } catch (...) {
            lines << QStringLiteral("  Inner: an exception of an unknown type");
            inner = nullptr;
        }
    }
    if (const auto *own = dynamic_cast<const Exception *>(&error)) {
        const QString trace = own->stackTrace().trimmed();
        if (!trace.isEmpty())
            lines << trace;
    }
    return KnownSecrets::MaskKept(SecretScrubber::Scrub(lines.join(QLatin1StringView(LineEnd))));
}

std::optional<QString> DiagnosticLog::SaveCrash(const QString &text, const std::optional<QString> &folder)
{
    EnsureStarted();
    const QString scrubbed = KnownSecrets::MaskKept(SecretScrubber::Scrub(text));
    Write(QStringLiteral("Crash"), scrubbed);

    const QString directory = folder.value_or(defaultFolder());
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return std::nullopt;
    const QString app = AppName();
    const QString prefix = QStringLiteral("crash-") + app + QLatin1Char('-');
    if (!Prune(directory, prefix, KeptFiles))
        return std::nullopt;

    const int number = state().crashFiles.fetch_add(1) + 1;
    const QString name = prefix + fileStamp() + QLatin1Char('-') + processId() + QLatin1Char('-') + QString::number(number)
                         + QStringLiteral(".log");
    const QString path = QDir::toNativeSeparators(QDir(directory).absoluteFilePath(name));
    // Whole or not at all: a full disk leaves no cut report behind, and a file of the same
    // name is replaced only by a complete one.
    try {
        AtomicFile::Write(path, scrubbed.toUtf8(), QStringLiteral("%1: %2"));
    } catch (const IOException &) {
        return std::nullopt;
    } catch (const AccessDeniedException &) {
        return std::nullopt;
    }
    return path;
}

bool DiagnosticLog::Prune(const QString &folder, const QString &prefix, int keep)
{
    const QDir directory(folder);
    if (!directory.exists() || !QFileInfo(folder).isReadable())
        return false;
    QFileInfoList files;
    for (const QFileInfo &file : directory.entryInfoList(QDir::Files | QDir::Hidden))
        if (file.fileName().startsWith(prefix) && file.fileName().endsWith(QStringLiteral(".log")))
            files << file;
    // Newest first; of files written at the same moment, the greater name first.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const qint64 aTime = a.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
        const qint64 bTime = b.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
        if (aTime != bTime)
            return aTime > bTime;
        return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) > 0;
    });
    // A file that cannot be deleted (in use, gone already) is left; the next one is tried.
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
    return true;
}

bool DiagnosticLog::IsAskedFor(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString trimmed = value->trimmed();
    for (const char *yes : {"1", "true", "yes", "on"})
        if (trimmed.compare(QLatin1StringView(yes), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString DiagnosticLog::AppName()
{
    QString name = entryProgramName();
    if (name.isEmpty())
        name = QString::fromLatin1(UnnamedProgram);
    QString sanitized;
    sanitized.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        char32_t code = name.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            units = 2;
        }
        const bool kept = QChar::isLetter(code) || QChar::category(code) == QChar::Number_DecimalDigit || code == U'.';
        if (kept)
            sanitized += QStringView(name).sliced(i, units);
        else
            sanitized += QLatin1Char('_');
        i += units;
    }
    return sanitized;
}

QStringList DiagnosticLog::Header()
{
    const QString entry = entryProgramName();
    const QDateTime now = QDateTime::currentDateTime();
    return {
        QStringLiteral("Tarnwell diagnostics log for ") + (entry.isEmpty() ? QString::fromLatin1(UnnamedProgram) : entry)
            + QLatin1Char(' ') + versionText(),
        QStringLiteral("Started ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + utcOffsetText(now)
            + QStringLiteral(", process ") + processId(),
        QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") + architectureName()
            + QStringLiteral("), ") + runtimeText(),
        QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."),
    };
}

}
