#include "shell/diagnostics/CrashSignals.h"

#include "core/TarnwellPaths.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/SecretScrubber.h"
#include "shell/diagnostics/CrashReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tarnwell::Desktop::Diagnostics {

using Core::Diagnostics::DiagnosticLog;
using Core::Diagnostics::SecretScrubber;

namespace {

constexpr std::array<int, 5> FatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int MaxFrames = 64;
// Frames of the handler itself before the frame that received the signal.
constexpr int HandlerFrames = 2;
constexpr std::size_t AlternateStackSize = 128 * 1024;
// How long a second crashing thread waits for the first one to finish its report.
constexpr int WaitForOtherThreadMs = 10'000;

// Everything the handler writes but the time and the stack; built on an ordinary thread
// and never changed or freed after it is published, so the handler may read it at any time.
struct Prepared {
    std::string dataFolder;
    std::string logsFolder;
    std::string filePrefix;
    std::string markerPath;
    std::string titleLine;
    std::string afterWhen;
    std::string processId;
    long utcOffsetSeconds = 0;
    std::string offsetText;
};

struct State {
    std::mutex lock;
    bool installed = false;
    QString title;
    std::optional<QString> folder;
    std::array<struct sigaction, FatalSignals.size()> previous{};
};

State &state()
{
    // Never destroyed: a signal may come while static objects are torn down.
    static State *const instance = new State;
    return *instance;
}

std::atomic<const Prepared *> g_prepared = nullptr;
std::atomic<bool> g_reportSaved = false;
std::atomic<long> g_handlingThread = 0;
std::atomic<unsigned> g_fileNumber = 0;

std::string Bytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

// ---- Async-signal-safe helpers: no allocation, no locks, only system calls. ----

class Buffer
{
public:
    void Add(const char *text, std::size_t length)
    {
        for (std::size_t i = 0; i < length && m_used + 1 < sizeof m_data; ++i)
            m_data[m_used++] = text[i];
        m_data[m_used] = '\0';
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
    void Add(const std::string &text) { Add(text.data(), text.size()); }
    void AddNumber(unsigned long value, int width = 0)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < int(sizeof digits));
        for (int pad = count; pad < width; ++pad)
            Add("0", 1);
        while (count > 0)
            Add(&digits[--count], 1);
    }
    void AddHex(unsigned long value)
    {
        static constexpr char hex[] = "0123456789abcdef";
        char digits[2 + 16];
        digits[0] = '0';
        digits[1] = 'x';
        for (int i = 0; i < 16; ++i)
            digits[2 + i] = hex[(value >> (60 - 4 * i)) & 0xF];
        Add(digits, sizeof digits);
    }
    void Truncate(std::size_t length)
    {
        if (length < m_used) {
            m_used = length;
            m_data[m_used] = '\0';
        }
    }
    const char *Data() const { return m_data; }
    std::size_t Size() const { return m_used; }

private:
    char m_data[4096] = {};
    std::size_t m_used = 0;
};

void WriteAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= std::size_t(written);
    }
}

void WriteAll(int fd, const Buffer &buffer)
{
    WriteAll(fd, buffer.Data(), buffer.Size());
}

void WriteAll(int fd, const std::string &text)
{
    WriteAll(fd, text.data(), text.size());
}

struct Civil {
    long year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date (proleptic Gregorian), without the C library.
Civil CivilFrom(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    Civil civil{};
    civil.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    civil.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    civil.year = long(yearOfEra) + long(era) * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = unsigned(rest / 3600);
    civil.minute = unsigned(rest % 3600 / 60);
    civil.second = unsigned(rest % 60);
    return civil;
}

const char *SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGABRT: return "SIGABRT (the program was aborted)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "an unexpected signal";
    }
}

// The stack as "   at <frame>" lines, CR LF after each. backtrace_symbols_fd writes
// without allocating; its LF-ended lines go through a memory file to get their form.
void WriteStack(int fd)
{
    void *frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    if (count <= HandlerFrames)
        return;
    const int memory = int(::syscall(SYS_memfd_create, "crash-stack", 1u /* MFD_CLOEXEC */));
    if (memory < 0) {
        for (int i = HandlerFrames; i < count; ++i) {
            Buffer line;
            line.Add("   at ");
            line.AddHex(reinterpret_cast<unsigned long>(frames[i]));
            line.Add("\r\n");
            WriteAll(fd, line);
        }
        return;
    }
    ::backtrace_symbols_fd(frames + HandlerFrames, count - HandlerFrames, memory);
    ::lseek(memory, 0, SEEK_SET);
    Buffer line;
    line.Add("   at ");
    const std::size_t prefix = line.Size();
    char chunk[512];
    for (;;) {
        const ssize_t read = ::read(memory, chunk, sizeof chunk);
        if (read <= 0)
            break;
        for (ssize_t i = 0; i < read; ++i) {
            if (chunk[i] == '\n') {
                line.Add("\r\n");
                WriteAll(fd, line);
                line.Truncate(prefix);
            } else {
                line.Add(&chunk[i], 1);
            }
        }
    }
    ::close(memory);
}

void WriteSignalReport(const Prepared &prepared, int signal)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Civil local = CivilFrom(now.tv_sec + prepared.utcOffsetSeconds);
    const unsigned milliseconds = unsigned(now.tv_nsec / 1'000'000);

    ::mkdir(prepared.dataFolder.c_str(), 0777);
    ::mkdir(prepared.logsFolder.c_str(), 0777);

    // crash-<app>-yyyyMMdd-HHmmss-fff-<pid>-<n>.log; a name taken already gets the next number.
    Buffer path;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        path.Truncate(0);
        path.Add(prepared.filePrefix);
        path.AddNumber(unsigned(local.year), 4);
        path.AddNumber(local.month, 2);
        path.AddNumber(local.day, 2);
        path.Add("-");
        path.AddNumber(local.hour, 2);
        path.AddNumber(local.minute, 2);
        path.AddNumber(local.second, 2);
        path.Add("-");
        path.AddNumber(milliseconds, 3);
        path.Add("-");
        path.Add(prepared.processId);
        path.Add("-");
        path.AddNumber(g_fileNumber.fetch_add(1) + 1);
        path.Add(".log");
        fd = ::open(path.Data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    if (fd < 0)
        return;

    Buffer when;
    when.Add("When: ");
    when.AddNumber(unsigned(local.year), 4);
    when.Add("-");
    when.AddNumber(local.month, 2);
    when.Add("-");
    when.AddNumber(local.day, 2);
    when.Add(" ");
    when.AddNumber(local.hour, 2);
    when.Add(":");
    when.AddNumber(local.minute, 2);
    when.Add(":");
    when.AddNumber(local.second, 2);
    when.Add(" ");
    when.Add(prepared.offsetText);
    when.Add("\r\n");

    Buffer what;
    what.Add("Fatal signal: ");
    what.Add(SignalName(signal));
    what.Add("\r\n");

    WriteAll(fd, prepared.titleLine);
    WriteAll(fd, when);
    WriteAll(fd, prepared.afterWhen);
    WriteAll(fd, what);
    WriteStack(fd);
    ::fsync(fd);
    ::close(fd);

    const int marker = ::open(prepared.markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (marker < 0)
        return;
    WriteAll(marker, path);
    ::fsync(marker);
    ::close(marker);
}

int IndexOf(int signal)
{
    for (std::size_t i = 0; i < FatalSignals.size(); ++i)
        if (FatalSignals[i] == signal)
            return int(i);
    return -1;
}

// Puts back what was there before (the default, or a sanitizer's handler) and sends the
// signal again: it is blocked while this handler runs, so it arrives as the handler returns.
void EndAsBefore(int signal)
{
    const int index = IndexOf(signal);
    if (index >= 0)
        ::sigaction(signal, &state().previous[std::size_t(index)], nullptr);
    else
        ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void OnFatalSignal(int signal, siginfo_t *, void *)
{
    const int savedErrno = errno;
    const long self = long(::syscall(SYS_gettid));
    long expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        // Another thread is writing its report; this one waits for the process to end.
        if (expected != self) {
            for (int waited = 0; waited < WaitForOtherThreadMs; waited += 100) {
                timespec pause{0, 100'000'000};
                ::nanosleep(&pause, nullptr);
            }
        }
        EndAsBefore(signal);
        errno = savedErrno;
        return;
    }
    const Prepared *prepared = g_prepared.load();
    if (prepared && !g_reportSaved.load())
        WriteSignalReport(*prepared, signal);
    EndAsBefore(signal);
    errno = savedErrno;
}

void PrepareLocked(State &state)
{
    auto *prepared = new Prepared;
    const QString logs = state.folder.value_or(QDir(Core::TarnwellPaths::AppDataFolder()).filePath(QStringLiteral("logs")));
    const QString absolute = QDir::toNativeSeparators(QDir(logs).absolutePath());
    const QString app = DiagnosticLog::AppName();
    prepared->dataFolder = QFile::encodeName(QDir::cleanPath(absolute + QStringLiteral("/.."))).toStdString();
    prepared->logsFolder = QFile::encodeName(absolute).toStdString();
    prepared->filePrefix = QFile::encodeName(absolute + QStringLiteral("/crash-") + app + QLatin1Char('-')).toStdString();
    prepared->markerPath =
        QFile::encodeName(absolute + QStringLiteral("/last-crash-") + app + QStringLiteral(".txt")).toStdString();

    // Scrubbed here as the whole report would be; the parts written at the crash (time,
    // signal name, stack frames) hold no secrets.
    const QString head = CrashReport::TitleLine(state.title) + QStringLiteral("\r\n");
    prepared->titleLine = Bytes(SecretScrubber::Scrub(head));
    const QString rest = CrashReport::SystemLine() + QStringLiteral("\r\n") + CrashReport::WhereLine(false)
                         + QStringLiteral("\r\n") + CrashReport::DiagnosticsLine() + QStringLiteral("\r\n")
                         + CrashReport::SupportLine() + QStringLiteral("\r\n\r\n");
    prepared->afterWhen = Bytes(SecretScrubber::Scrub(rest));
    prepared->processId = std::to_string(QCoreApplication::applicationPid());
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    prepared->utcOffsetSeconds = offset;
    prepared->offsetText = Bytes(CrashReport::OffsetText(offset));

    // The old one stays allocated: a handler on another thread may be reading it.
    g_prepared.store(prepared);
}

}

void CrashSignals::Install(const QString &title, const std::optional<QString> &folder)
{
    State &current = state();
    std::lock_guard guard(current.lock);
    current.title = title;
    current.folder = folder;
    PrepareLocked(current);
    if (current.installed)
        return;
    current.installed = true;

    // The first backtrace loads the unwinder; that must not happen inside a handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack overflow leaves no stack to run a handler on: give this thread another one,
    // unless something (a sanitizer) already did.
    stack_t existing{};
    if (::sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE)) {
        stack_t alternate{};
        alternate.ss_sp = ::mmap(nullptr, AlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        alternate.ss_size = AlternateStackSize;
        if (alternate.ss_sp != MAP_FAILED)
            ::sigaltstack(&alternate, nullptr);
    }

    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        struct sigaction action{};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(FatalSignals[i], &action, &current.previous[i]);
    }
}

void CrashSignals::Prepare()
{
    State &current = state();
    std::lock_guard guard(current.lock);
    if (current.installed)
        PrepareLocked(current);
}

void CrashSignals::MarkReportSaved()
{
    g_reportSaved.store(true);
}

}
