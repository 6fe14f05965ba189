#include "app/run/RunViewModel.h"

#include "app/lists/ListStore.h"
#include "app/results/ViewModelListModel.h"
#include "app/services/FanwickServices.h"
#include "core/Errors.h"
#include "runner/FanwickException.h"
#include "runner/FanwickService.h"
#include "runner/RunCsv.h"
#include "runner/RunReport.h"
#include "runner/ScriptChanges.h"
#include "shell/dialogs/IDialogService.h"
#include "shell/errors/ErrorText.h"
#include "shell/tasks/DetachedTask.h"

#include <QAbstractEventDispatcher>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QStringConverter>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

using Results::ResultDatabaseViewModel;
using Results::ScriptLineViewModel;
using Sql::SqlTarget;
using Tarnwell::Desktop::Tasks::DetachedTask;
using Tarnwell::Desktop::Errors::ErrorText;

namespace {

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

QString FileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString DatabaseCount(std::size_t count)
{
    return RunReport::Count(static_cast<std::int64_t>(count), QStringLiteral("database"), QStringLiteral("databases"));
}

// A spin box's value clamped into its range, the fraction dropped toward zero.
std::int32_t Whole(const std::optional<double> &value, double empty, double low, double high)
{
    const double number = value.value_or(empty);
    return static_cast<std::int32_t>(std::trunc(std::clamp(number, low, high)));
}

// What a run on a worker thread hands back to the awaiting UI thread.
struct WorkerOutcome {
    QPromise<void> done;
    std::optional<RunResult> value;
    std::exception_ptr error;
};

QCoro::Task<void> Finished()
{
    co_return;
}

// Runs on the worker thread, inside its event loop: the runner (and any token request)
// and the engine, which resumes on this thread and calls the status function here.
QCoro::Task<void> RunOnThisThread(const Services::FanwickServices *services, SharedList<SqlTarget> targets,
                                  QString script, RunOptions options, FanwickService::StatusFunction status,
                                  std::stop_token token, std::shared_ptr<WorkerOutcome> outcome)
{
    try {
        const FanwickService runner = co_await services->CreateRunnerAsync(targets, token);
        outcome->value.emplace(co_await runner.RunAsync(targets, std::move(script), options, std::move(status), token));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done.finish();
}

}

RunViewModel::RunViewModel(const Services::FanwickServices &services, Lists::SavedList list, QObject *parent)
    : ViewModelBase(parent),
      m_services(services),
      m_list(std::move(list)),
      m_scriptLines(this)
{
    const RunOptions &options = m_list.Options();
    m_loading = true;
    SetTransactionPerDatabase(options.TransactionPerDatabase());
    SetStopOnFirstError(options.StopOnFirstError());
    SetTimeoutSeconds(static_cast<double>(options.TimeoutSeconds()));
    SetAtATime(static_cast<double>(options.AtATime()));
    m_loading = false;
    SetResults({});
    LoadScript(m_list.Script());
}

RunViewModel::~RunViewModel()
{
    m_alive.request_stop();
    if (m_runStop)
        m_runStop->request_stop();
    if (m_savingCsv)
        m_savingCsv->request_stop();
}

namespace {

// The screen went while its command waited, so nothing of it may be touched. Its own
// stop ends the command quietly; any other failure is still thrown.
bool Gone(const std::stop_token &alive, const std::exception_ptr &failure)
{
    if (!alive.stop_requested())
        return false;
    if (!failure)
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const Core::OperationCanceledException &) {
        return true;
    }
}

}

// --- The list and its script

void RunViewModel::SetList(Lists::SavedList list)
{
    if (m_list == list)
        return;
    m_list = std::move(list);
    emit listChanged();
    emit commandsChanged();
}

QString RunViewModel::Detail() const
{
    const auto &databases = m_list.Databases();
    if (databases.empty())
        return Text(NoDatabasesText);
    QSet<QString> servers;
    for (const SqlTarget &target : databases)
        servers.insert(target.Server().toLower());
    return DatabaseCount(databases.size()) + QStringLiteral(" on ")
        + RunReport::Count(servers.size(), QStringLiteral("server"), QStringLiteral("servers"));
}

QString RunViewModel::ScriptName() const
{
    return m_scriptPath ? FileName(*m_scriptPath) : QString();
}

std::optional<QString> RunViewModel::UseScript(const QString &path)
{
    const bool read = LoadScript(path).has_value();
    if (!Save(m_list.WithScript(path)) || !read)
        return m_error;
    return std::nullopt;
}

void RunViewModel::GoToLine(std::int32_t line)
{
    SetScrollLine(0);
    SetScrollLine(line);
}

std::optional<QString> RunViewModel::LoadScript(std::optional<QString> path)
{
    SetScriptPath(path);
    if (!path) {
        SetScriptLines({});
        return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        QString text = ReadScript(*path);
        SetScriptLines(Lines(text));
        NoteLongLine();
        return text;
    } catch (const Core::IOException &) {
        failure = std::current_exception();
    } catch (const Core::AccessDeniedException &) {
        failure = std::current_exception();
    }
    SetScriptLines({});
    SetError(QStringLiteral("Could not read ") + FileName(*path) + QStringLiteral(": ") + ErrorText::Short(failure));
    return std::nullopt;
}

QString RunViewModel::ReadScript(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Core::FileNotFoundException(QStringLiteral("Could not find file '") + path + QStringLiteral("'."));
    if (info.isDir())
        throw Core::IOException(QStringLiteral("'") + path + QStringLiteral("' is a folder, not a file."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Cannot open '") + path + QStringLiteral("': ") + file.errorString();
        if (file.error() == QFileDevice::PermissionsError)
            throw Core::AccessDeniedException(message);
        throw Core::IOException(message);
    }
    // Checked before reading: a huge file would hold the window up while it is read and
    // highlighted.
    if (file.size() > MaxScriptBytes)
        throw Core::IOException(QStringLiteral("The file is ") + Megabytes(file.size())
                                + QStringLiteral("; a script can be at most ") + Megabytes(MaxScriptBytes)
                                + QStringLiteral("."));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Cannot read '") + path + QStringLiteral("': ") + file.errorString());
    // Only a byte-order mark decides; anything else is read as UTF-8.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    if (!marked && bytes.contains('\0'))
        throw Core::IOException(QStringLiteral("The file holds binary data, not SQL text."));
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(bytes);
    // Running a text with replaced characters would change the data it writes.
    if (decoder.hasError())
        throw Core::IOException(QStringLiteral("The file is not UTF-8 text. Save it as UTF-8 and open it again."));
    return text;
}

void RunViewModel::NoteLongLine()
{
    for (const ScriptLineViewModel &line : ScriptLines()) {
        if (line.Line.Length() > Highlighting::SqlLine::ShownLength) {
            SetMessage(QStringLiteral("Line ") + QString::number(line.Number) + QStringLiteral(" is longer than ")
                       + RunReport::Count(Highlighting::SqlLine::ShownLength, QStringLiteral("character"),
                                          QStringLiteral("characters"))
                       + QStringLiteral(", so only its start is shown; the whole line runs."));
            return;
        }
    }
}

QString RunViewModel::Megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', bytes % (1024 * 1024) == 0 ? 0 : 1)
        + QStringLiteral(" MB");
}

QList<ScriptLineViewModel> RunViewModel::Lines(const QString &text, const QSet<std::int32_t> &errorLines)
{
    return ScriptLineViewModel::Lines(text, errorLines);
}

bool RunViewModel::Save(const Lists::SavedList &list)
{
    std::exception_ptr failure;
    try {
        m_services.Lists().Save(list);
    } catch (const Core::IOException &) {
        failure = std::current_exception();
    } catch (const Core::AccessDeniedException &) {
        failure = std::current_exception();
    }
    if (failure) {
        SetError(QStringLiteral("Could not save the list: ") + ErrorText::Short(failure));
        return false;
    }
    SetList(list);
    return true;
}

// --- Options

void RunViewModel::SetTransactionPerDatabase(bool value)
{
    if (SetProperty(m_transactionPerDatabase, value, &RunViewModel::transactionPerDatabaseChanged))
        SaveOptions();
}

void RunViewModel::SetStopOnFirstError(bool value)
{
    if (SetProperty(m_stopOnFirstError, value, &RunViewModel::stopOnFirstErrorChanged))
        SaveOptions();
}

void RunViewModel::SetTimeoutSeconds(std::optional<double> value)
{
    if (SetProperty(m_timeoutSeconds, value, &RunViewModel::timeoutSecondsChanged))
        SaveOptions();
}

void RunViewModel::SetAtATime(std::optional<double> value)
{
    if (SetProperty(m_atATime, value, &RunViewModel::atATimeChanged))
        SaveOptions();
}

RunOptions RunViewModel::Options() const
{
    return m_list.Options()
        .WithTransactionPerDatabase(m_transactionPerDatabase)
        .WithStopOnFirstError(m_stopOnFirstError)
        .WithTimeoutSeconds(Whole(m_timeoutSeconds, 0, 0, MaxTimeoutSeconds))
        .WithAtATime(Whole(m_atATime, EmptyAtATime, MinAtATime, MaxAtATime));
}

void RunViewModel::SaveOptions()
{
    if (m_loading)
        return;
    Save(m_list.WithOptions(Options()));
}

QVariant RunViewModel::Variant(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

std::optional<double> RunViewModel::Number(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A value that is no number counts as an empty box.
    if (!ok || std::isnan(number))
        return std::nullopt;
    return number;
}

// --- The outcome

Results::ViewModelListModel *RunViewModel::ResultModel() const noexcept
{
    return m_resultModel;
}

void RunViewModel::SetSelectedResult(ResultDatabaseViewModel *result)
{
    if (result && !m_results.contains(result))
        result = nullptr;
    SetProperty(m_selectedResult, result, &RunViewModel::selectedResultChanged);
}

void RunViewModel::SetSelectedResultObject(QObject *result)
{
    SetSelectedResult(qobject_cast<ResultDatabaseViewModel *>(result));
}

bool RunViewModel::HasResultSets() const noexcept
{
    if (m_isBusy || !m_lastRun)
        return false;
    const auto &databases = m_lastRun->Databases();
    return std::any_of(databases.begin(), databases.end(),
                       [](const DatabaseRun &run) { return !run.ResultSets().empty(); });
}

void RunViewModel::Show(const RunResult &result, const QString &script)
{
    m_lastRun = result;
    QList<ResultDatabaseViewModel *> results;
    results.reserve(static_cast<qsizetype>(result.Databases().size()));
    for (const DatabaseRun &run : result.Databases())
        results.append(new ResultDatabaseViewModel(run, [this](std::int32_t line) { GoToLine(line); }, this));
    const QList<ResultDatabaseViewModel *> previous = m_results;
    SetResults(results);

    ResultDatabaseViewModel *selected = results.isEmpty() ? nullptr : results.first();
    for (ResultDatabaseViewModel *candidate : results) {
        if (!candidate->IsSucceeded()) {
            selected = candidate;
            break;
        }
    }
    SetSelectedResult(selected);
    // The view may still hold the old ones until its bindings have moved on.
    for (ResultDatabaseViewModel *old : previous)
        old->deleteLater();

    SetSummary(RunReport::Summary(result));
    SetScriptLines(Lines(script, ScriptLineViewModel::ErrorLines(result)));
    emit commandsChanged();
}

// --- Commands

void RunViewModel::openScriptCommand()
{
    DetachedTask::Start(OpenScriptCommandAsync());
}

void RunViewModel::editScriptCommand()
{
    DetachedTask::Start(EditScriptCommandAsync());
}

void RunViewModel::runCommand()
{
    DetachedTask::Start(RunCommandAsync());
}

void RunViewModel::runCancelCommand()
{
    if (!CanRunCancel())
        return;
    m_runStop->request_stop();
    emit commandsChanged();
}

void RunViewModel::saveCsvCommand()
{
    DetachedTask::Start(SaveCsvCommandAsync());
}

QCoro::Task<void> RunViewModel::OpenScriptCommandAsync()
{
    if (!CanOpenScript())
        co_return;
    m_openingScript = true;
    emit commandsChanged();
    const std::stop_token alive = m_alive.get_token();
    std::exception_ptr failure;
    try {
        co_await OpenScriptAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (Gone(alive, failure))
        co_return;
    m_openingScript = false;
    emit commandsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RunViewModel::EditScriptCommandAsync()
{
    if (!CanEditScript())
        co_return;
    m_editingScript = true;
    emit commandsChanged();
    const std::stop_token alive = m_alive.get_token();
    std::exception_ptr failure;
    try {
        co_await EditScriptAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (Gone(alive, failure))
        co_return;
    m_editingScript = false;
    emit commandsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RunViewModel::RunCommandAsync()
{
    if (!CanRunCommand())
        co_return;
    m_runStop.emplace();
    emit commandsChanged();
    const std::stop_token alive = m_alive.get_token();
    std::exception_ptr failure;
    try {
        co_await RunAsync(m_runStop->get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (Gone(alive, failure))
        co_return;
    m_runStop.reset();
    emit commandsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RunViewModel::SaveCsvCommandAsync()
{
    if (!CanSaveCsvCommand())
        co_return;
    m_savingCsv.emplace();
    emit commandsChanged();
    const std::stop_token alive = m_alive.get_token();
    std::exception_ptr failure;
    try {
        co_await SaveCsvAsync(m_savingCsv->get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (Gone(alive, failure))
        co_return;
    m_savingCsv.reset();
    emit commandsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RunViewModel::OpenScriptAsync()
{
    const std::stop_token alive = m_alive.get_token();
    const std::optional<QString> path = co_await m_services.Windows().PickScriptAsync();
    if (path && !alive.stop_requested())
        UseScript(*path);
}

QCoro::Task<void> RunViewModel::EditScriptAsync()
{
    if (!m_scriptPath)
        co_return;
    const QString path = *m_scriptPath;
    const QFileInfo script(path);
    const std::optional<QString> problem = NotEditable(path);
    if (!problem) {
        co_await m_services.Windows().OpenFileAsync(script.canonicalFilePath());
        co_return;
    }
    // The system's handler could run a program or a launcher file; the folder is safe.
    SetMessage(*problem);
    co_await m_services.Windows().OpenFileAsync(script.absolutePath());
}

std::optional<QString> RunViewModel::NotEditable(const QString &path)
{
    const QFileInfo script(path);
    const QString name = script.fileName();
    const QString folderShown = QStringLiteral(", so its folder is shown instead.");
    if (!script.exists())
        return name + QStringLiteral(" was not found") + folderShown;
    // A link counts by what it leads to, name and kind alike.
    const QFileInfo target(script.canonicalFilePath());
    if (!target.isFile())
        return name + QStringLiteral(" is not a regular file") + folderShown;
    if (!script.fileName().endsWith(ScriptSuffix, Qt::CaseInsensitive)
        || !target.fileName().endsWith(ScriptSuffix, Qt::CaseInsensitive))
        return name + QStringLiteral(" is not a .sql file") + folderShown;
    return std::nullopt;
}

// --- The run

QCoro::Task<void> RunViewModel::RunAsync(std::stop_token token)
{
    // Where progress goes: posted to this thread's event loop, or applied where it is
    // reported when this thread has none.
    const bool posted = QAbstractEventDispatcher::instance() != nullptr;
    const std::stop_token alive = m_alive.get_token();
    // The run keeps these targets even if the list changes meanwhile.
    const SharedList<SqlTarget> targets = m_list.Databases();
    SetError(std::nullopt);
    SetMessage(std::nullopt);

    const std::optional<QString> script = LoadScript(m_scriptPath);
    if (!script)
        co_return;

    const QStringList changes = ScriptChanges::Find(*script);
    const QString count = DatabaseCount(targets.size());
    const QString name = ScriptName();
    if (!changes.isEmpty()) {
        const QString detail = RunReport::Question(changes, static_cast<std::int32_t>(targets.size()))
            + QStringLiteral(" ") + Text(m_transactionPerDatabase ? InTransactionText : WithoutTransactionText);
        const bool yes = co_await m_services.Dialogs().ConfirmAsync(
            QStringLiteral("Run ") + name + QStringLiteral(" on ") + count + QStringLiteral("?"), detail);
        if (alive.stop_requested())
            co_return;
        if (!yes) {
            SetMessage(Text(NothingRanText));
            co_return;
        }
    }

    const RunOptions options = Options();
    SetIsBusy(true);
    SetProgress(QStringLiteral("Starting ") + name + QStringLiteral(" on ") + count + QStringLiteral("..."));
    try {
        Work work = [this, text = *script, options, token, posted](SharedList<SqlTarget> attempt) {
            RunViewModel *self = this;
            FanwickService::StatusFunction status = [self, posted](QString step) {
                self->Report(posted, step);
                return Finished();
            };
            return RunOnWorkerAsync(std::move(attempt), text, options, std::move(status), token);
        };
        const Attempts attempts = co_await WithPasswordsAsync(targets, std::move(work), token);
        if (alive.stop_requested())
            co_return;
        if (attempts.Result) {
            Show(*attempts.Result, *script);
            if (attempts.PasswordProblem)
                SetError(attempts.PasswordProblem);
        } else {
            SetError(Text(NoPasswordText));
        }
    } catch (const Core::OperationCanceledException &) {
        if (alive.stop_requested())
            co_return;
        SetMessage(Text(StoppedText));
    } catch (const FanwickException &error) {
        SetError(error.message());
    } catch (const std::exception &error) {
        SetError(ErrorText::Short(error));
    }
    SetIsBusy(false);
    SetProgress(std::nullopt);
}

QCoro::Task<RunViewModel::Attempts> RunViewModel::WithPasswordsAsync(SharedList<SqlTarget> targets, Work work,
                                                                     std::stop_token token)
{
    const std::stop_token alive = m_alive.get_token();
    const bool known = co_await m_services.EnsurePasswordsAsync(targets, std::nullopt);
    if (!known || alive.stop_requested())
        co_return Attempts{};
    RunResult first = co_await work(targets);

    std::vector<std::size_t> retried;
    std::vector<SqlTarget> retryTargets;
    for (std::size_t index = 0; index < first.Databases().size(); ++index) {
        if (first.Databases()[index].PasswordRequired()) {
            retried.push_back(index);
            retryTargets.push_back(first.Databases()[index].Target());
        }
    }
    const std::optional<QString> problem = PasswordProblem(first);
    if (retried.empty() || token.stop_requested())
        co_return Attempts{std::move(first), problem};

    // Asked once more, saying why; only the databases that did not run go again, so none
    // runs the script twice.
    const SharedList<SqlTarget> again(std::move(retryTargets));
    const bool answered = co_await m_services.EnsurePasswordsAsync(again, problem);
    if (!answered || alive.stop_requested())
        co_return Attempts{std::move(first), problem};
    const RunResult second = co_await work(again);
    RunResult joined = Joined(first, retried, second);
    std::optional<QString> left = PasswordProblem(joined);
    co_return Attempts{std::move(joined), std::move(left)};
}

RunResult RunViewModel::Joined(const RunResult &first, const std::vector<std::size_t> &retried,
                               const RunResult &second)
{
    std::vector<DatabaseRun> databases(first.Databases().begin(), first.Databases().end());
    for (std::size_t i = 0; i < retried.size() && i < second.Databases().size(); ++i)
        databases[retried[i]] = second.Databases()[i];
    return RunResult(SharedList<DatabaseRun>(std::move(databases)), first.Batches());
}

std::optional<QString> RunViewModel::PasswordProblem(const RunResult &result)
{
    for (const DatabaseRun &run : result.Databases()) {
        if (run.PasswordRequired())
            return run.Error();
    }
    return std::nullopt;
}

QCoro::Task<RunResult> RunViewModel::RunOnWorkerAsync(SharedList<SqlTarget> targets, QString script,
                                                      RunOptions options, FanwickService::StatusFunction status,
                                                      std::stop_token token)
{
    auto outcome = std::make_shared<WorkerOutcome>();
    outcome->done.start();
    QFuture<void> finished = outcome->done.future();

    // The engine and QCoro need an event loop on the thread that awaits them, so the run
    // gets a thread with a loop of its own rather than a pool thread.
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("Run"));
    auto anchor = std::make_unique<QObject>();
    anchor->moveToThread(thread.get());
    thread->start();
    const Services::FanwickServices *services = &m_services;
    QMetaObject::invokeMethod(
        anchor.get(),
        [services, targets, script = std::move(script), options, status = std::move(status), token, outcome]() mutable {
            RunOnThisThread(services, std::move(targets), std::move(script), options, std::move(status), token,
                            outcome);
        },
        Qt::QueuedConnection);

    co_await finished;
    thread->quit();
    thread->wait();
    anchor.reset();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

void RunViewModel::Report(bool posted, const QString &text)
{
    if (!posted) {
        SetProgress(text);
        return;
    }
    // Applied in the engine's order: queued calls to one object keep their order. A step
    // that arrives after the run has ended is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, text]() {
            if (m_isBusy)
                SetProgress(text);
        },
        Qt::QueuedConnection);
}

// --- CSV export

QCoro::Task<void> RunViewModel::SaveCsvAsync(std::stop_token token)
{
    if (!m_lastRun)
        co_return;
    const std::stop_token alive = m_alive.get_token();
    const std::optional<QString> folder = co_await m_services.Windows().PickFolderAsync(Text(CsvFolderTitle));
    if (!folder || alive.stop_requested())
        co_return;
    std::exception_ptr failure;
    try {
        const std::vector<QString> paths = co_await RunCsv::WriteAsync(*folder, *m_lastRun, token);
        SetError(std::nullopt);
        SetMessage(QStringLiteral("Saved ")
                   + RunReport::Count(static_cast<std::int64_t>(paths.size()), QStringLiteral("CSV file"),
                                      QStringLiteral("CSV files"))
                   + QStringLiteral(" to ") + *folder + QStringLiteral("."));
    } catch (const Core::IOException &) {
        failure = std::current_exception();
    } catch (const Core::AccessDeniedException &) {
        failure = std::current_exception();
    }
    if (failure)
        SetError(QStringLiteral("Could not save the CSV files: ") + ErrorText::Short(failure));
}

// --- Property setters

void RunViewModel::SetScriptPath(std::optional<QString> path)
{
    if (SetProperty(m_scriptPath, std::move(path), &RunViewModel::scriptPathChanged))
        emit commandsChanged();
}

void RunViewModel::SetScriptLines(QList<ScriptLineViewModel> lines)
{
    m_scriptLines.SetLines(std::move(lines));
    emit scriptLinesChanged();
}

void RunViewModel::SetScrollLine(std::int32_t line)
{
    SetProperty(m_scrollLine, line, &RunViewModel::scrollLineChanged);
}

void RunViewModel::SetResults(QList<ResultDatabaseViewModel *> results)
{
    m_results = std::move(results);
    QList<QObject *> items;
    items.reserve(m_results.size());
    for (ResultDatabaseViewModel *result : m_results)
        items.append(result);
    Results::ViewModelListModel *previous = m_resultModel;
    m_resultModel = new Results::ViewModelListModel(items, this);
    emit resultsChanged();
    if (previous)
        previous->deleteLater();
}

void RunViewModel::SetSummary(std::optional<QString> summary)
{
    SetProperty(m_summary, std::move(summary), &RunViewModel::summaryChanged);
}

void RunViewModel::SetProgress(std::optional<QString> progress)
{
    SetProperty(m_progress, std::move(progress), &RunViewModel::progressChanged);
}

void RunViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &RunViewModel::errorChanged);
}

void RunViewModel::SetMessage(std::optional<QString> message)
{
    SetProperty(m_message, std::move(message), &RunViewModel::messageChanged);
}

void RunViewModel::SetIsBusy(bool busy)
{
    if (SetProperty(m_isBusy, busy, &RunViewModel::isBusyChanged))
        emit commandsChanged();
}

}
