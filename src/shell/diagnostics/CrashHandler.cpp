#include "shell/diagnostics/CrashHandler.h"

#include "core/Errors.h"
#include "core/TarnwellPaths.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/CrashReport.h"
#include "shell/diagnostics/CrashSignals.h"
#include "shell/settings/StoreFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <memory>
#include <mutex>

namespace Tarnwell::Desktop::Diagnostics {

using Application::DesktopApplication;
using Core::Diagnostics::DiagnosticLog;

namespace {

// Stands in for a thrown object that is not a std::exception, so it can be described.
class UnknownException : public Core::Exception
{
public:
    UnknownException()
        : Exception(QStringLiteral("An object that is not an exception was thrown."))
    {
    }
    QString typeName() const override { return QStringLiteral("unknown"); }
};

// A qFatal message, described like an exception.
class FatalMessageException : public Core::Exception
{
public:
    using Exception::Exception;
    QString typeName() const override { return QStringLiteral("Tarnwell::Desktop::Diagnostics::FatalMessage"); }
};

struct HandlerState {
    std::mutex lock;
    bool attached = false;
    QString title;
    CrashHandler::WindowOpener opener;
    CrashHandler::WindowGetter owner;
    CrashHandler::WindowGetter mainWindow;
    std::terminate_handler previousTerminate = nullptr;
    QtMessageHandler previousMessages = nullptr;
};

HandlerState &state()
{
    // Never destroyed: the hooks may run while static objects are torn down.
    static HandlerState *const instance = new HandlerState;
    return *instance;
}

// Read and written on the UI thread only.
bool g_windowOpen = false;
std::atomic<bool> g_ending = false;

QString LogsFolder(const std::optional<QString> &folder)
{
    return folder.value_or(QDir(Core::TarnwellPaths::AppDataFolder()).filePath(QStringLiteral("logs")));
}

// Calls the function with the exception as a std::exception.
template <typename Function>
auto WithException(std::exception_ptr error, Function function)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return function(exception);
    } catch (...) {
        return function(UnknownException());
    }
}

struct Saved {
    QString report;
    std::optional<QString> path;
};

Saved SaveReport(const QString &title, const std::exception &error, bool keepsGoing, const std::optional<QString> &folder)
{
    Saved saved;
    saved.report = CrashReport::Build(title, error, QDateTime::currentDateTime(), keepsGoing);
    saved.path = DiagnosticLog::SaveCrash(saved.report, folder);
    if (!keepsGoing && saved.path) {
        try {
            Settings::StoreFile::Write(CrashHandler::MarkerPath(folder), *saved.path);
        } catch (const Core::IOException &) {
            // No marker: the report is still in the logs folder.
        }
    }
    return saved;
}

QByteArray ReadWhole(const QString &path, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    QByteArray bytes = file.readAll();
    ok = file.error() == QFileDevice::NoError;
    return bytes;
}

// The marker is a file anyone with access to the data folder could write; only a crash
// file of this program, directly in the crash folder, is shown from it.
bool IsOwnCrashFile(const QString &path, const std::optional<QString> &folder)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    const QString name = file.fileName();
    if (!name.startsWith(QStringLiteral("crash-") + DiagnosticLog::AppName() + QLatin1Char('-'))
        || !name.endsWith(QStringLiteral(".log")))
        return false;
    const QString crashFolder = QFileInfo(LogsFolder(folder)).canonicalFilePath();
    return !crashFolder.isEmpty() && QFileInfo(file.absolutePath()).canonicalFilePath() == crashFolder;
}

// The window to show a crash over: the views' choice when they gave one, else the
// application object's; none without either.
QWindow *OwnerWindow()
{
    CrashHandler::WindowGetter owner;
    {
        HandlerState &current = state();
        std::lock_guard guard(current.lock);
        owner = current.owner;
    }
    if (owner)
        return owner();
    DesktopApplication *application = DesktopApplication::Instance();
    return application ? application->OwnerWindow() : nullptr;
}

QWindow *MainWindow()
{
    CrashHandler::WindowGetter mainWindow;
    {
        HandlerState &current = state();
        std::lock_guard guard(current.lock);
        mainWindow = current.mainWindow;
    }
    if (mainWindow)
        return mainWindow();
    DesktopApplication *application = DesktopApplication::Instance();
    return application ? application->MainWindow() : nullptr;
}

[[noreturn]] void OnTerminate()
{
    HandlerState &current = state();
    // The first thread to end the process saves its exception; any other goes straight on.
    if (!g_ending.exchange(true)) {
        if (std::exception_ptr error = std::current_exception()) {
            try {
                const Saved saved = WithException(error, [&](const std::exception &exception) {
                    return SaveReport(CrashHandler::Title(), exception, false, std::nullopt);
                });
                if (saved.path)
                    CrashSignals::MarkReportSaved();
            } catch (...) {
                // Nothing more can be done; the signal path still tries.
            }
        }
    }
    if (current.previousTerminate)
        current.previousTerminate();
    std::abort();
}

void OnMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    HandlerState &current = state();
    if (type == QtFatalMsg && !g_ending.exchange(true)) {
        try {
            const Saved saved = SaveReport(CrashHandler::Title(), FatalMessageException(message), false, std::nullopt);
            if (saved.path)
                CrashSignals::MarkReportSaved();
        } catch (...) {
            // Qt aborts after this handler; the signal path still tries.
        }
    }
    if (current.previousMessages)
        current.previousMessages(type, context, message);
}

}

void CrashHandler::Attach(const QString &title)
{
    HandlerState &current = state();
    {
        std::lock_guard guard(current.lock);
        current.title = title;
        if (current.attached)
            return;
        current.attached = true;
        current.previousTerminate = std::set_terminate(&OnTerminate);
        current.previousMessages = qInstallMessageHandler(&OnMessage);
    }
    CrashSignals::Install(title);
    if (auto *application = DesktopApplication::Instance())
        application->SetScreenErrorHandler(&CrashHandler::OnScreenError);
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &CrashHandler::ShowLastCrashWhenOpen, Qt::QueuedConnection);
}

void CrashHandler::SetWindowOpener(WindowOpener opener)
{
    HandlerState &current = state();
    std::lock_guard guard(current.lock);
    current.opener = std::move(opener);
}

void CrashHandler::SetWindows(WindowGetter owner, WindowGetter mainWindow)
{
    HandlerState &current = state();
    std::lock_guard guard(current.lock);
    current.owner = std::move(owner);
    current.mainWindow = std::move(mainWindow);
}

QString CrashHandler::Title()
{
    HandlerState &current = state();
    std::lock_guard guard(current.lock);
    return current.title;
}

QString CrashHandler::Save(const QString &title, const std::exception &error, bool keepsGoing,
                           const std::optional<QString> &folder)
{
    return SaveReport(title, error, keepsGoing, folder).report;
}

QString CrashHandler::MarkerPath(const std::optional<QString> &folder)
{
    return QDir(LogsFolder(folder)).filePath(QStringLiteral("last-crash-") + DiagnosticLog::AppName() + QStringLiteral(".txt"));
}

std::optional<QString> CrashHandler::TakeLastCrash(const std::optional<QString> &folder)
{
    const QString marker = MarkerPath(folder);
    if (!QFileInfo(marker).isFile())
        return std::nullopt;
    bool ok = false;
    const QString path = QString::fromUtf8(ReadWhole(marker, ok)).trimmed();
    if (!ok || !QFile::remove(marker))
        return std::nullopt;
    if (path.isEmpty() || !IsOwnCrashFile(path, folder))
        return std::nullopt;
    const QByteArray report = ReadWhole(path, ok);
    if (!ok)
        return std::nullopt;
    return QString::fromUtf8(report);
}

QCoro::Task<void> CrashHandler::ShowAsync(QWindow *owner, QString report, bool lastTime)
{
    if (g_windowOpen)
        co_return;
    g_windowOpen = true;
    WindowOpener opener;
    {
        HandlerState &current = state();
        std::lock_guard guard(current.lock);
        opener = current.opener;
    }
    std::exception_ptr failure;
    try {
        if (!opener)
            throw Core::InvalidOperationException(QStringLiteral("No crash window has been set up."));
        co_await opener(owner, Title(), std::move(report), lastTime);
    } catch (...) {
        failure = std::current_exception();
    }
    g_windowOpen = false;
    if (failure) {
        WithException(failure, [](const std::exception &exception) {
            DiagnosticLog::Error(QStringLiteral("Crash"), QStringLiteral("Showing the crash window"), exception);
        });
    }
}

bool CrashHandler::IsWindowOpen()
{
    return g_windowOpen;
}

bool CrashHandler::OnScreenError(std::exception_ptr error)
{
    QWindow *owner = OwnerWindow();
    const QString report = WithException(error, [&](const std::exception &exception) {
        return Save(Title(), exception, owner != nullptr);
    });
    if (!owner)
        return false;
    // Not waited for: the window shows while the event loop goes on.
    [[maybe_unused]] QCoro::Task<void> showing = ShowAsync(owner, report, false);
    return true;
}

void CrashHandler::OnUnhandled(std::exception_ptr error)
{
    WithException(error, [](const std::exception &exception) { Save(Title(), exception, false); });
}

void CrashHandler::OnUnobserved(std::exception_ptr error)
{
    WithException(error, [](const std::exception &exception) {
        DiagnosticLog::Error(QStringLiteral("Task"), QStringLiteral("A background task"), exception);
    });
}

void CrashHandler::ShowLastCrashWhenOpen()
{
    QWindow *main = MainWindow();
    if (!main)
        return;
    if (main->isVisible()) {
        ShowLastCrash(main);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(main, &QWindow::visibleChanged, main, [main, connection](bool visible) {
        if (!visible)
            return;
        QObject::disconnect(*connection);
        ShowLastCrash(main);
    });
}

void CrashHandler::ShowLastCrash(QWindow *owner)
{
    const std::optional<QString> report = TakeLastCrash();
    if (!report)
        return;
    [[maybe_unused]] QCoro::Task<void> showing = ShowAsync(owner, *report, true);
}

void CrashHandler::RefreshPrepared()
{
    CrashSignals::Prepare();
}

}
