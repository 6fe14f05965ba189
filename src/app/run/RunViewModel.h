#pragma once

#include "app/lists/SavedList.h"
#include "app/results/ResultDatabaseViewModel.h"
#include "app/results/ScriptLineListModel.h"
#include "app/results/ScriptLineViewModel.h"
#include "app/results/ViewModelListModel.h"
#include "runner/FanwickService.h"
#include "runner/RunOptions.h"
#include "runner/RunResult.h"
#include "runner/SharedList.h"
#include "shell/viewmodels/ViewModelBase.h"
#include "sql/SqlTarget.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwell::Fanwick::Desktop::Services {
class FanwickServices;
}

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The run screen of one saved list: its script file and run options, the script shown
// highlighted, the run on every database of the list (change confirmation, SQL-login
// passwords and one retry after a refused password), progress and Stop while it goes,
// the outcome per database, jumps to script lines and the CSV export of the last run.
//
// A database whose SQL-login password was refused does not run; once the rest have run,
// the password is asked for again and only those databases run, so no database runs the
// script twice from one Run. The outcome shown joins both attempts in list order.
//
// Lives on the UI thread. A run's runner and engine work go to a worker thread with an
// event loop of its own; status texts come back posted. The view model must outlive a
// run it started (the main window keeps a busy run screen).
//
// Commands are invokable methods with can-run properties; their C++ forms complete when
// the work has ended. Each command is refused while its own previous execution runs.
class RunViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title NOTIFY listChanged)
    Q_PROPERTY(QString detail READ Detail NOTIFY listChanged)
    Q_PROPERTY(QString scriptPath READ ScriptPathText NOTIFY scriptPathChanged)
    Q_PROPERTY(QString scriptName READ ScriptName NOTIFY scriptPathChanged)
    Q_PROPERTY(bool hasScript READ HasScript NOTIFY scriptPathChanged)
    // Roles "number", "line" and "isError" (see ScriptLineListModel).
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Results::ScriptLineListModel *scriptLines READ ScriptLineModel CONSTANT)
    Q_PROPERTY(int scrollLine READ ScrollLine NOTIFY scrollLineChanged)
    Q_PROPERTY(bool transactionPerDatabase READ TransactionPerDatabase WRITE SetTransactionPerDatabase NOTIFY
                   transactionPerDatabaseChanged)
    Q_PROPERTY(bool stopOnFirstError READ StopOnFirstError WRITE SetStopOnFirstError NOTIFY stopOnFirstErrorChanged)
    // A number, or undefined/null while the box is empty.
    Q_PROPERTY(QVariant timeoutSeconds READ TimeoutSecondsValue WRITE SetTimeoutSecondsValue NOTIFY
                   timeoutSecondsChanged)
    Q_PROPERTY(QVariant atATime READ AtATimeValue WRITE SetAtATimeValue NOTIFY atATimeChanged)
    // Role "item": a ResultDatabaseViewModel. A new run gives a new model.
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Results::ViewModelListModel *results READ ResultModel NOTIFY resultsChanged)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Results::ResultDatabaseViewModel *selectedResult READ SelectedResult WRITE
                   SetSelectedResult NOTIFY selectedResultChanged)
    // The optional texts read as empty while they are none.
    Q_PROPERTY(QString summary READ SummaryText NOTIFY summaryChanged)
    Q_PROPERTY(QString progress READ ProgressText NOTIFY progressChanged)
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(QString message READ MessageText NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ HasMessage NOTIFY messageChanged)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool canOpenScript READ CanOpenScript NOTIFY commandsChanged)
    Q_PROPERTY(bool canEditScript READ CanEditScript NOTIFY commandsChanged)
    Q_PROPERTY(bool canRun READ CanRunCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canRunCancel READ CanRunCancel NOTIFY commandsChanged)
    Q_PROPERTY(bool canSaveCsv READ CanSaveCsvCommand NOTIFY commandsChanged)

public:
    static constexpr std::int32_t MaxTimeoutSeconds = 86400;
    static constexpr std::int32_t MinAtATime = 1;
    static constexpr std::int32_t MaxAtATime = 32;
    static constexpr std::int32_t EmptyAtATime = 4;

    static constexpr const char16_t *NoDatabasesText = u"No databases yet. Add some on the left.";
    static constexpr const char16_t *InTransactionText =
        u"Each database runs in one transaction, rolled back when a batch fails.";
    static constexpr const char16_t *WithoutTransactionText =
        u"Without a transaction per database, a database where a batch fails keeps what ran before it.";
    static constexpr const char16_t *NothingRanText = u"Nothing ran.";
    static constexpr const char16_t *NoPasswordText = u"No password was given, so nothing ran.";
    static constexpr const char16_t *StoppedText = u"Stopped before anything ran.";
    static constexpr const char16_t *CsvFolderTitle = u"The folder to save the result sets in, as CSV files";
    // Only a script file of this name opens in the system's handler.
    static inline const QString ScriptSuffix = QStringLiteral(".sql");
    // The largest script file read: reading and highlighting a larger one would hold the
    // window up.
    static constexpr qint64 MaxScriptBytes = 8 * 1024 * 1024;

    // The services must outlive the view model.
    RunViewModel(const Services::FanwickServices &services, Lists::SavedList list, QObject *parent = nullptr);
    ~RunViewModel() override;

    // --- The list and its script
    const Lists::SavedList &List() const noexcept { return m_list; }
    // A changed version of the same list: only the list, the title, the detail and the
    // run command follow; script, options and results stay.
    void SetList(Lists::SavedList list);
    QString Title() const { return m_list.Name(); }
    QString Detail() const;

    const std::optional<QString> &ScriptPath() const noexcept { return m_scriptPath; }
    QString ScriptPathText() const { return m_scriptPath.value_or(QString()); }
    // The path's last component; empty without a script.
    QString ScriptName() const;
    bool HasScript() const noexcept { return m_scriptPath.has_value(); }
    const QList<Results::ScriptLineViewModel> &ScriptLines() const noexcept { return m_scriptLines.Lines(); }
    Results::ScriptLineListModel *ScriptLineModel() noexcept { return &m_scriptLines; }
    std::int32_t ScrollLine() const noexcept { return m_scrollLine; }

    // Makes the file the list's script (shown at once, read or not) and saves the list.
    // The failure's sentence (also on the error line) when the file could not be read or
    // the list not saved; none when both worked.
    std::optional<QString> UseScript(const QString &path);
    // Scrolls the script to the line, also when it was asked for just before.
    void GoToLine(std::int32_t line);

    // --- Options; each change (not to an equal value) is saved with the list at once.
    bool TransactionPerDatabase() const noexcept { return m_transactionPerDatabase; }
    void SetTransactionPerDatabase(bool value);
    bool StopOnFirstError() const noexcept { return m_stopOnFirstError; }
    void SetStopOnFirstError(bool value);
    const std::optional<double> &TimeoutSeconds() const noexcept { return m_timeoutSeconds; }
    void SetTimeoutSeconds(std::optional<double> value);
    const std::optional<double> &AtATime() const noexcept { return m_atATime; }
    void SetAtATime(std::optional<double> value);
    QVariant TimeoutSecondsValue() const { return Variant(m_timeoutSeconds); }
    void SetTimeoutSecondsValue(const QVariant &value) { SetTimeoutSeconds(Number(value)); }
    QVariant AtATimeValue() const { return Variant(m_atATime); }
    void SetAtATimeValue(const QVariant &value) { SetAtATime(Number(value)); }
    // The options the next run uses: the list's, with the screen's four values clamped.
    RunOptions Options() const;

    // --- The outcome
    const QList<Results::ResultDatabaseViewModel *> &Results() const noexcept { return m_results; }
    Results::ViewModelListModel *ResultModel() const noexcept;
    Results::ResultDatabaseViewModel *SelectedResult() const noexcept { return m_selectedResult; }
    void SetSelectedResult(Results::ResultDatabaseViewModel *result);
    QObject *SelectedResultObject() const noexcept { return m_selectedResult; }
    void SetSelectedResultObject(QObject *result);
    // The last shown run, or none; never cleared.
    const std::optional<RunResult> &LastRun() const noexcept { return m_lastRun; }

    const std::optional<QString> &Summary() const noexcept { return m_summary; }
    QString SummaryText() const { return m_summary.value_or(QString()); }
    const std::optional<QString> &Progress() const noexcept { return m_progress; }
    QString ProgressText() const { return m_progress.value_or(QString()); }
    const std::optional<QString> &Error() const noexcept { return m_error; }
    QString ErrorText() const { return m_error.value_or(QString()); }
    bool HasError() const noexcept { return m_error.has_value(); }
    const std::optional<QString> &Message() const noexcept { return m_message; }
    QString MessageText() const { return m_message.value_or(QString()); }
    bool HasMessage() const noexcept { return m_message.has_value(); }
    bool IsBusy() const noexcept { return m_isBusy; }

    // --- Commands
    bool CanOpenScript() const noexcept { return !m_isBusy && !m_openingScript; }
    bool CanEditScript() const noexcept { return m_scriptPath.has_value() && !m_editingScript; }
    bool CanRun() const noexcept { return !m_isBusy && m_scriptPath.has_value() && !m_list.Databases().empty(); }
    bool CanRunCommand() const noexcept { return CanRun() && !m_runStop.has_value(); }
    bool CanRunCancel() const noexcept { return m_runStop.has_value() && !m_runStop->stop_requested(); }
    bool HasResultSets() const noexcept;
    bool CanSaveCsvCommand() const noexcept { return HasResultSets() && !m_savingCsv.has_value(); }

    Q_INVOKABLE void openScriptCommand();
    Q_INVOKABLE void editScriptCommand();
    Q_INVOKABLE void runCommand();
    Q_INVOKABLE void runCancelCommand();
    Q_INVOKABLE void saveCsvCommand();
    Q_INVOKABLE void goToLine(int line) { GoToLine(line); }
    QCoro::Task<void> OpenScriptCommandAsync();
    QCoro::Task<void> EditScriptCommandAsync();
    QCoro::Task<void> RunCommandAsync();
    QCoro::Task<void> SaveCsvCommandAsync();

    // The command bodies.
    QCoro::Task<void> OpenScriptAsync();
    QCoro::Task<void> EditScriptAsync();
    QCoro::Task<void> RunAsync(std::stop_token token);
    QCoro::Task<void> SaveCsvAsync(std::stop_token token);

    // The script's lines, highlighted and numbered, with the error lines marked.
    static QList<Results::ScriptLineViewModel> Lines(const QString &text, const QSet<std::int32_t> &errorLines = {});
    // The whole file as text: UTF-8 unless a byte-order mark says otherwise. Throws
    // Core::FileNotFoundException, Core::IOException or Core::AccessDeniedException; an
    // IOException too for a file over MaxScriptBytes, one holding binary data (a NUL byte
    // without a byte-order mark) and one that is not valid UTF-8.
    static QString ReadScript(const QString &path);
    // Why Edit script shows the file's folder rather than opening the file: missing, not a
    // regular file, or not named *.sql (a link judged by its target too); none when it opens.
    static std::optional<QString> NotEditable(const QString &path);

signals:
    void listChanged();
    void scriptPathChanged();
    void scriptLinesChanged();
    void scrollLineChanged();
    void transactionPerDatabaseChanged();
    void stopOnFirstErrorChanged();
    void timeoutSecondsChanged();
    void atATimeChanged();
    void resultsChanged();
    void selectedResultChanged();
    void summaryChanged();
    void progressChanged();
    void errorChanged();
    void messageChanged();
    void isBusyChanged();
    void commandsChanged();

private:
    using Work = std::function<QCoro::Task<RunResult>(SharedList<Sql::SqlTarget> targets)>;

    // What the password step and its attempts give: the joined outcome, or none when the
    // first prompt was left unanswered; and the password problem that still stands.
    struct Attempts {
        std::optional<RunResult> Result;
        std::optional<QString> PasswordProblem;
    };

    // Reads and shows the script; the text, or none without a script or when reading
    // failed (then Error says so).
    std::optional<QString> LoadScript(std::optional<QString> path);
    // Says on the message line when a script line is too long to show whole.
    void NoteLongLine();
    static QString Megabytes(qint64 bytes);
    // Saves the list and makes it the current one; a failed write goes to Error.
    bool Save(const Lists::SavedList &list);
    void SaveOptions();
    // The password step, the work, and after a refused password the one retry of the
    // databases that did not run.
    QCoro::Task<Attempts> WithPasswordsAsync(SharedList<Sql::SqlTarget> targets, Work work, std::stop_token token);
    // The first attempt's outcome with each database that is retried replaced, in order.
    static RunResult Joined(const RunResult &first, const std::vector<std::size_t> &retried, const RunResult &second);
    // The first database whose password was missing or refused: its problem text.
    static std::optional<QString> PasswordProblem(const RunResult &result);
    // Runs the engine on a worker thread of its own and resumes here with its outcome.
    QCoro::Task<RunResult> RunOnWorkerAsync(SharedList<Sql::SqlTarget> targets, QString script, RunOptions options,
                                            FanwickService::StatusFunction status, std::stop_token token);
    void Report(bool posted, const QString &text);
    void Show(const RunResult &result, const QString &script);

    void SetScriptPath(std::optional<QString> path);
    void SetScriptLines(QList<Results::ScriptLineViewModel> lines);
    void SetScrollLine(std::int32_t line);
    void SetResults(QList<Results::ResultDatabaseViewModel *> results);
    void SetSummary(std::optional<QString> summary);
    void SetProgress(std::optional<QString> progress);
    void SetError(std::optional<QString> error);
    void SetMessage(std::optional<QString> message);
    void SetIsBusy(bool busy);

    static QVariant Variant(const std::optional<double> &value);
    static std::optional<double> Number(const QVariant &value);

    const Services::FanwickServices &m_services;
    Lists::SavedList m_list;
    std::optional<QString> m_scriptPath;
    Results::ScriptLineListModel m_scriptLines;
    std::int32_t m_scrollLine = 0;
    bool m_transactionPerDatabase = false;
    bool m_stopOnFirstError = false;
    std::optional<double> m_timeoutSeconds;
    std::optional<double> m_atATime;
    QList<Results::ResultDatabaseViewModel *> m_results;
    Results::ViewModelListModel *m_resultModel = nullptr;
    Results::ResultDatabaseViewModel *m_selectedResult = nullptr;
    std::optional<QString> m_summary;
    std::optional<QString> m_progress;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    bool m_isBusy = false;
    std::optional<RunResult> m_lastRun;
    // While the constructor puts the list's options in, nothing is saved.
    bool m_loading = false;

    bool m_openingScript = false;
    bool m_editingScript = false;
    // Present while the run command executes; Stop requests its stop.
    std::optional<std::stop_source> m_runStop;
    std::optional<std::stop_source> m_savingCsv;
    // Stopped when the screen goes: its commands may still be waiting on a window, and
    // they end without touching it once that window closes.
    std::stop_source m_alive;
};

}
