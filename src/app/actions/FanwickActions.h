#pragma once

#include "assistant/AssistantAction.h"
#include "assistant/AssistantActions.h"
#include "assistant/AssistantCall.h"
#include "assistant/AssistantList.h"

#include <boost/json/object.hpp>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace Tarnwell::Fanwick {
class RunResult;
}

namespace Tarnwell::Fanwick::Desktop::Lists {
class ListStore;
}

namespace Tarnwell::Fanwick::Desktop::Services {
class FanwickServices;
}

namespace Tarnwell::Fanwick::Desktop::ViewModels {
class MainViewModel;
class RunViewModel;
struct AssistantTools;
}

namespace Tarnwell::Fanwick::Desktop::Actions {

// The six actions through which the assistant acts in the tool (list the databases,
// read the script, change the run options, write a script file and make it the list's
// script, run the script, read the last run), and the four texts about the run screen
// that every request's context carries.
//
// Every call works on the run screen that is current when it starts, to its end, and
// answers in one plain-text sentence or listing for the model; a foreseen problem is a
// sentence, never an exception. Only run_script changes something the user must
// confirm (the conversation asks first), and it runs exactly as the Run button does.
// UI thread only.
class FanwickActions
{
public:
    FanwickActions() = delete;

    // Bounds of what goes back to the model.
    static constexpr int MaxResultLines = 150;
    static constexpr qsizetype MaxResultCharacters = 16384;
    static constexpr qsizetype MaxContextScriptCharacters = 6000;
    static constexpr int RowsShown = 5;
    // The longest script write_script keeps; a model never writes more for a person to
    // read and run, and far more would only slow every later request.
    static constexpr qsizetype MaxScriptCharacters = 1'000'000;
    static constexpr const char16_t *ScriptsFolderName = u"fanwick-scripts";
    static constexpr const char16_t *CutNote = u"\n(cut here, as it was too long)";
    static constexpr const char16_t *ResultsHint = u"use read_results with a database";

    // The run screen shown now, or null when no list is picked.
    using CurrentRunScreen = std::function<ViewModels::RunViewModel *()>;

    // Where write_script keeps its files: the per-user data folder's "fanwick-scripts".
    static QString ScriptsFolder();

    // The six declarations, in their order; the same list object on every call.
    static const Assistant::AssistantList<Assistant::AssistantAction> &Offered();

    // The record the conversation is given: the six actions, run against the main view
    // model's current run screen. The lists store decides which other list a script file
    // belongs to. Both must outlive the record.
    static Assistant::AssistantActions Create(ViewModels::MainViewModel &main, Services::FanwickServices &services);
    static Assistant::AssistantActions Create(CurrentRunScreen current, const Lists::ListStore &lists);
    // Everything MainViewModel's assistant needs: the actions and the four context texts
    // (fits its AssistantToolsFactory).
    static ViewModels::AssistantTools Tools(ViewModels::MainViewModel &main, Services::FanwickServices &services);

    // The dispatcher: one call against the run screen, its result text. Malformed
    // argument JSON, and any unforeseen failure, fail the task.
    static QCoro::Task<QString> RunAsync(ViewModels::RunViewModel *run, const Lists::ListStore &lists,
                                         Assistant::AssistantCall call, std::stop_token token);

    // --- Context texts, each given the run screen of the list on show.
    // "the list <name>: <db> on <server>, ..." (the context's Target).
    static std::optional<QString> DatabasesText(const ViewModels::RunViewModel &run);
    // The script's name, the options and the last run's summary in one line (Selection).
    static std::optional<QString> ScriptLine(const ViewModels::RunViewModel &run);
    // The script's text, at most 6,000 characters of it, or none (Objects).
    static std::optional<QString> ScriptText(const ViewModels::RunViewModel &run);
    // The last run's lines, capped, or none before the first run (Output).
    static std::optional<QString> ResultLines(const ViewModels::RunViewModel &run);

    // --- Action bodies.
    static QString ListDatabases(const ViewModels::RunViewModel &run);
    static QString Script(const ViewModels::RunViewModel &run);
    static QString SetOptions(ViewModels::RunViewModel &run, const boost::json::object &arguments);
    static QString WriteScript(ViewModels::RunViewModel &run, const Lists::ListStore &lists,
                               const std::optional<QString> &name, const std::optional<QString> &text);
    static QCoro::Task<QString> RunScriptAsync(ViewModels::RunViewModel &run);
    static QString Results(const ViewModels::RunViewModel &run, const std::optional<QString> &database);

    // --- Shared steps.
    // The script file's whole text, or none without a script or when it cannot be read.
    static std::optional<QString> ReadScript(const ViewModels::RunViewModel &run);
    // Each database's outcome, messages and first rows (only the named database's when
    // one is given), and the run's summary last when none is.
    static QStringList Lines(const RunResult &result, const std::optional<QString> &database);
    // At most limit lines, with a note of how many more there were and the hint; then at
    // most 16,384 characters.
    static QString Capped(const QStringList &lines, int limit, const QString &hint);
    // The file name write_script uses for a given name: its last segment, characters a
    // file name may not hold made "_", ".sql" added when missing. None when nothing
    // usable is left or the name is a device name Windows reserves (CON, NUL, COM1 ...).
    static std::optional<QString> ScriptFileName(const QString &name);

    // --- Argument readers; a value they cannot read counts as not given.
    static std::optional<QString> Text(const boost::json::object &arguments, std::string_view key);
    static std::optional<bool> Flag(const boost::json::object &arguments, std::string_view key);
    static std::optional<std::int32_t> Number(const boost::json::object &arguments, std::string_view key);
};

}
