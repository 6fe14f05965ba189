#include "app/actions/FanwickActions.h"

#include "app/lists/ListStore.h"
#include "app/main/MainViewModel.h"
#include "app/run/RunViewModel.h"
#include "app/services/FanwickServices.h"
#include "core/Errors.h"
#include "core/TarnwellPaths.h"
#include "runner/RunReport.h"
#include "runner/RunResult.h"
#include "runner/ScriptSplitter.h"
#include "shell/settings/StoreFile.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Actions {

using Assistant::AssistantAction;
using Assistant::AssistantActions;
using Assistant::AssistantCall;
using Assistant::AssistantList;
using Lists::ListStore;
using ViewModels::RunViewModel;

namespace {

QString Str(const char16_t *text)
{
    return QString::fromUtf16(text);
}

QString FromJson(boost::json::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const boost::json::value *Member(const boost::json::object &arguments, std::string_view key)
{
    return arguments.if_contains(boost::json::string_view(key.data(), key.size()));
}

// The options part of the script line: "one transaction per database, stops on the
// first error, timeout 30 seconds, 4 at a time".
QString OptionsPart(const RunOptions &options)
{
    QString text = options.TransactionPerDatabase() ? QStringLiteral("one transaction per database")
                                                    : QStringLiteral("no transaction");
    text += QStringLiteral(", ");
    text += options.StopOnFirstError() ? QStringLiteral("stops on the first error")
                                       : QStringLiteral("carries on after an error");
    text += QStringLiteral(", timeout ");
    text += options.TimeoutSeconds() == 0 ? QStringLiteral("none")
                                          : QString::number(options.TimeoutSeconds()) + QStringLiteral(" seconds");
    text += QStringLiteral(", ") + QString::number(options.AtATime()) + QStringLiteral(" at a time");
    return text;
}

QString CutToLimit(QString text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    text.truncate(limit);
    return text + Str(FanwickActions::CutNote);
}

// The arguments as an object; blank arguments are "{}", and a document whose root is no
// object reads as an empty one. Malformed JSON fails the call.
boost::json::object ArgumentsOf(const QString &arguments)
{
    const QString text = arguments.trimmed().isEmpty() ? QStringLiteral("{}") : arguments;
    const QByteArray utf8 = text.toUtf8();
    boost::system::error_code error;
    boost::json::value document = boost::json::parse(boost::json::string_view(utf8.constData(), utf8.size()), error);
    if (error)
        throw Core::Exception(QStringLiteral("The action's arguments are not valid JSON: ")
                              + QString::fromStdString(error.message()) + QStringLiteral("."));
    if (boost::json::object *object = document.if_object())
        return std::move(*object);
    return {};
}

// Two paths name the same file: the same file on disk when both exist, else the same
// cleaned absolute path.
bool SameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

// The device names Windows keeps whatever the extension ("con.sql" opens the console).
bool IsReservedDeviceName(const QString &fileName)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00B9\u00B2\u00B3]|LPT[0-9\u00B9\u00B2\u00B3])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    return reserved.match(stem).hasMatch();
}

AssistantAction Declare(const char *name, const char *description, const char *parameters, bool changes = false)
{
    return AssistantAction{QString::fromUtf8(name), QString::fromUtf8(description), QString::fromUtf8(parameters),
                           changes};
}

}

QString FanwickActions::ScriptsFolder()
{
    return QDir(Core::TarnwellPaths::AppDataFolder()).filePath(Str(ScriptsFolderName));
}

const AssistantList<AssistantAction> &FanwickActions::Offered()
{
    static const AssistantList<AssistantAction> offered = Assistant::AssistantListOf<AssistantAction>({
        Declare("list_databases", "Lists every database of the list on show, with its server.",
                R"({"type":"object","properties":{}})"),
        Declare("read_script", "Reads the list's script, with its lines numbered.",
                R"({"type":"object","properties":{}})"),
        Declare("set_options",
                "Changes how the script runs: in one transaction per database, stopping on the first error, the "
                "timeout in seconds, and how many databases run at a time. Anything left out stays as it is.",
                R"({"type":"object","properties":{"transaction_per_database":{"type":"boolean","description":"True to run each database in one transaction, rolled back when a batch fails."},"stop_on_first_error":{"type":"boolean","description":"True to stop the run when a database fails."},"timeout_seconds":{"type":"integer","description":"The seconds each batch may take, or 0 for no limit."},"at_a_time":{"type":"integer","description":"How many databases run at a time, from 1 to 32."}}})"),
        Declare("write_script",
                "Keeps a script the user asked for as a .sql file in Tarnwell's scripts folder and makes it the "
                "list's script, shown in the app, without running it.",
                R"({"type":"object","properties":{"name":{"type":"string","description":"The file's name, such as fix-customers.sql."},"text":{"type":"string","description":"The T-SQL, with GO between batches."}},"required":["name","text"]})"),
        Declare("run_script",
                "Runs the list's script on every database of the list, as the Run button does. The app asks the "
                "user first when the script may change something.",
                R"({"type":"object","properties":{}})", true),
        Declare("read_results",
                "Reads the last run again: every database's outcome, its messages, and the first rows of each "
                "result set, or one database's.",
                R"({"type":"object","properties":{"database":{"type":"string","description":"A database's name, to read only its outcome."}}})"),
    });
    return offered;
}

AssistantActions FanwickActions::Create(ViewModels::MainViewModel &main, Services::FanwickServices &services)
{
    return Create([&main] { return main.Current(); }, services.Lists());
}

AssistantActions FanwickActions::Create(CurrentRunScreen current, const ListStore &lists)
{
    AssistantActions actions;
    actions.Offered = Offered();
    actions.Run = Assistant::AssistantRunFunction(
        [current = std::move(current), &lists](AssistantCall call, std::stop_token token) {
            return RunAsync(current ? current() : nullptr, lists, std::move(call), std::move(token));
        });
    return actions;
}

ViewModels::AssistantTools FanwickActions::Tools(ViewModels::MainViewModel &main, Services::FanwickServices &services)
{
    ViewModels::AssistantTools tools;
    tools.Actions = Create(main, services);
    tools.DatabasesText = &DatabasesText;
    tools.ScriptLine = &ScriptLine;
    tools.ScriptText = &ScriptText;
    tools.ResultLines = &ResultLines;
    return tools;
}

QCoro::Task<QString> FanwickActions::RunAsync(RunViewModel *run, const ListStore &lists, AssistantCall call,
                                              std::stop_token token)
{
    // The token is not used: a run this starts is stopped by the run screen's own Stop.
    (void)token;
    if (!run)
        co_return QStringLiteral("No list is picked. Ask the user to pick one in the Lists list first.");
    const boost::json::object arguments = ArgumentsOf(call.Arguments);
    const QString &name = call.Name;
    if (name == u"list_databases")
        co_return ListDatabases(*run);
    if (name == u"read_script")
        co_return Script(*run);
    if (name == u"set_options")
        co_return SetOptions(*run, arguments);
    if (name == u"write_script")
        co_return WriteScript(*run, lists, Text(arguments, "name"), Text(arguments, "text"));
    if (name == u"run_script") {
        QString result = co_await RunScriptAsync(*run);
        co_return result;
    }
    if (name == u"read_results")
        co_return Results(*run, Text(arguments, "database"));
    co_return QStringLiteral("There is no action called ") + name + QStringLiteral(".");
}

// --- Context texts

std::optional<QString> FanwickActions::DatabasesText(const RunViewModel &run)
{
    const Lists::SavedList &list = run.List();
    if (list.Databases().empty())
        return QStringLiteral("the list ") + list.Name() + QStringLiteral(", with no databases yet");
    QStringList targets;
    for (const Sql::SqlTarget &target : list.Databases())
        targets.append(target.Database() + QStringLiteral(" on ") + target.Server());
    return QStringLiteral("the list ") + list.Name() + QStringLiteral(": ") + targets.join(QStringLiteral(", "));
}

std::optional<QString> FanwickActions::ScriptLine(const RunViewModel &run)
{
    const QString options = OptionsPart(run.Options());
    if (!run.ScriptPath())
        return QStringLiteral("no script yet; ") + options;
    QString line = QStringLiteral("script ") + run.ScriptName() + QStringLiteral("; ") + options;
    if (run.Summary())
        line += QStringLiteral("; last run: ") + *run.Summary();
    return line;
}

std::optional<QString> FanwickActions::ScriptText(const RunViewModel &run)
{
    const std::optional<QString> text = ReadScript(run);
    if (!text)
        return std::nullopt;
    return QStringLiteral("Script ") + run.ScriptName() + QStringLiteral(":\n")
        + CutToLimit(*text, MaxContextScriptCharacters);
}

std::optional<QString> FanwickActions::ResultLines(const RunViewModel &run)
{
    if (!run.LastRun())
        return std::nullopt;
    return Capped(Lines(*run.LastRun(), std::nullopt), MaxResultLines, Str(ResultsHint));
}

// --- Action bodies

QString FanwickActions::ListDatabases(const RunViewModel &run)
{
    const Lists::SavedList &list = run.List();
    if (list.Databases().empty())
        return QStringLiteral("The list ") + list.Name()
            + QStringLiteral(" has no databases yet. Ask the user to add some.");
    QStringList lines;
    for (const Sql::SqlTarget &target : list.Databases())
        lines.append(target.Database() + QStringLiteral(" on ") + target.Server());
    return lines.join(QLatin1Char('\n'));
}

QString FanwickActions::Script(const RunViewModel &run)
{
    const std::optional<QString> text = ReadScript(run);
    if (!text) {
        if (run.ScriptPath())
            return QStringLiteral("Could not read ") + run.ScriptName() + QStringLiteral(".");
        return QStringLiteral("The list has no script yet. Ask the user to open one, or use write_script.");
    }
    QString result = QStringLiteral("Script ") + run.ScriptName() + QStringLiteral(":\n");
    int number = 0;
    for (QStringView piece : QStringView(*text).split(QLatin1Char('\n'))) {
        while (piece.endsWith(QLatin1Char('\r')))
            piece.chop(1);
        if (number > 0)
            result += QLatin1Char('\n');
        result += QStringLiteral("%1  ").arg(++number, 5);
        result += piece;
        // Past the limit nothing more can show.
        if (result.size() > MaxResultCharacters)
            break;
    }
    return CutToLimit(std::move(result), MaxResultCharacters);
}

QString FanwickActions::SetOptions(RunViewModel &run, const boost::json::object &arguments)
{
    if (run.IsBusy())
        return QStringLiteral("Not changed: a run is going. Wait for it first.");
    const std::optional<bool> transaction = Flag(arguments, "transaction_per_database");
    const std::optional<bool> stopOnError = Flag(arguments, "stop_on_first_error");
    const std::optional<std::int32_t> timeout = Number(arguments, "timeout_seconds");
    const std::optional<std::int32_t> atATime = Number(arguments, "at_a_time");
    if (!transaction && !stopOnError && !timeout && !atATime)
        return QStringLiteral("Not changed: give at least one option to change.");
    if (timeout && *timeout < 0)
        return QStringLiteral("Not changed: the timeout is in seconds, 0 for no limit.");
    if (atATime && (*atATime < RunViewModel::MinAtATime || *atATime > RunViewModel::MaxAtATime))
        return QStringLiteral("Not changed: at a time is from 1 to 32.");

    if (transaction)
        run.SetTransactionPerDatabase(*transaction);
    if (stopOnError)
        run.SetStopOnFirstError(*stopOnError);
    if (timeout)
        run.SetTimeoutSeconds(static_cast<double>(*timeout));
    if (atATime)
        run.SetAtATime(static_cast<double>(*atATime));
    // The run screen saves each change with the list and shows a failed save on its
    // error line; the saved options then differ from the screen's.
    if (run.List().Options() != run.Options())
        return QStringLiteral("Changed on screen only, not saved with the list. ") + run.ErrorText();
    return QStringLiteral("Changed. Now: ") + ScriptLine(run).value_or(QString());
}

QString FanwickActions::WriteScript(RunViewModel &run, const ListStore &lists, const std::optional<QString> &name,
                                    const std::optional<QString> &text)
{
    if (!name || !text)
        return QStringLiteral("Not written: give the file's name and the script's text.");
    if (run.IsBusy())
        return QStringLiteral("Not written: a run is going. Wait for it first.");
    if (text->size() > MaxScriptCharacters)
        return QStringLiteral("Not written: the script is longer than ")
            + RunReport::Count(MaxScriptCharacters, QStringLiteral("character"), QStringLiteral("characters"))
            + QStringLiteral(". Write a shorter one.");
    const std::optional<QString> fileName = ScriptFileName(*name);
    if (!fileName) {
        return QStringLiteral("Not written: ") + *name
            + QStringLiteral(" cannot be a file's name. Give another, such as fix-customers.sql.");
    }
    const QString folder = ScriptsFolder();
    const QString path = QDir(folder).filePath(*fileName);
    // The file may be another list's script: replacing it would change what that list runs.
    for (const Lists::SavedList &list : lists.Lists()) {
        if (ListStore::SameName(list.Name(), run.List().Name()) || !list.Script())
            continue;
        if (SameFile(*list.Script(), path)) {
            return QStringLiteral("Not written: ") + *fileName + QStringLiteral(" is the script of the list ")
                + list.Name() + QStringLiteral(". Give the file another name.");
        }
    }
    try {
        // Written beside and moved over the old file, so a link there is replaced, never
        // followed out of the folder.
        Tarnwell::Desktop::Settings::StoreFile::Write(path, *text);
    } catch (const Core::Exception &error) {
        return QStringLiteral("Not written: ") + error.message();
    }
    const QString fullFolder = QDir(folder).absolutePath();
    if (const std::optional<QString> failure = run.UseScript(path)) {
        return QStringLiteral("Wrote ") + *fileName + QStringLiteral(" to ") + fullFolder
            + QStringLiteral(", but it is not the list's script: ") + *failure;
    }
    const auto batches = ScriptSplitter::Split(*text).size();
    return QStringLiteral("Wrote ") + *fileName + QStringLiteral(" to ") + fullFolder
        + QStringLiteral(" and made it the list's script, shown in the app. It has ")
        + RunReport::Count(batches, QStringLiteral("batch"), QStringLiteral("batches"))
        + QStringLiteral(". Nothing has run.");
}

QCoro::Task<QString> FanwickActions::RunScriptAsync(RunViewModel &run)
{
    if (!run.CanRunCommand()) {
        if (run.IsBusy() || run.CanRunCancel())
            co_return QStringLiteral("Not run: a run is going already.");
        if (run.ScriptPath())
            co_return QStringLiteral("Not run: the list has no databases yet. Ask the user to add some.");
        co_return QStringLiteral("Not run: the list has no script yet. Use write_script, or ask the user to open one.");
    }
    QPointer<RunViewModel> screen(&run);
    co_await run.RunCommandAsync();
    if (!screen)
        co_return QStringLiteral("Nothing ran.");
    if (screen->Error())
        co_return QStringLiteral("Not run: ") + *screen->Error();
    if (!screen->LastRun() || screen->Message())
        co_return screen->Message().value_or(QStringLiteral("Nothing ran."));
    co_return Capped(Lines(*screen->LastRun(), std::nullopt), MaxResultLines, Str(ResultsHint));
}

QString FanwickActions::Results(const RunViewModel &run, const std::optional<QString> &database)
{
    if (!run.LastRun())
        return QStringLiteral("Nothing has run yet. Use run_script first.");
    if (database) {
        bool found = false;
        for (const DatabaseRun &ran : run.LastRun()->Databases()) {
            if (ran.Target().Database().compare(*database, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return QStringLiteral("No database called ") + *database
                + QStringLiteral(" was in the run. Use list_databases to see them.");
    }
    return Capped(Lines(*run.LastRun(), database), MaxResultLines, Str(ResultsHint));
}

// --- Shared steps

std::optional<QString> FanwickActions::ReadScript(const RunViewModel &run)
{
    if (!run.ScriptPath())
        return std::nullopt;
    try {
        return RunViewModel::ReadScript(*run.ScriptPath());
    } catch (const Core::IOException &) {
        return std::nullopt;
    } catch (const Core::AccessDeniedException &) {
        return std::nullopt;
    }
}

QStringList FanwickActions::Lines(const RunResult &result, const std::optional<QString> &database)
{
    QStringList lines;
    for (const DatabaseRun &ran : result.Databases()) {
        const Sql::SqlTarget &target = ran.Target();
        if (database && target.Database().compare(*database, Qt::CaseInsensitive) != 0)
            continue;
        lines.append(target.Database() + QStringLiteral(" on ") + target.Server() + QStringLiteral(": ")
                     + RunReport::Outcome(ran));
        for (const RunMessage &message : ran.Messages())
            lines.append(QStringLiteral("  ") + RunReport::Message(message));
        int number = 0;
        for (const RunResultSet &set : ran.ResultSets()) {
            QString header = QStringLiteral("  Result ") + QString::number(++number) + QStringLiteral(": ")
                + RunReport::Count(static_cast<std::int64_t>(set.Columns().size()), QStringLiteral("column"),
                                   QStringLiteral("columns"))
                + QStringLiteral(", ") + RunReport::Count(set.TotalRows(), QStringLiteral("row"), QStringLiteral("rows"));
            if (set.TotalRows() > RowsShown)
                header += QStringLiteral(", the first ") + QString::number(RowsShown) + QStringLiteral(" shown");
            lines.append(header);
            QStringList columns;
            for (const QString &column : set.Columns())
                columns.append(column);
            lines.append(QStringLiteral("    ") + columns.join(QStringLiteral(" | ")));
            int shown = 0;
            for (const RunRow &row : set.Rows()) {
                if (shown++ == RowsShown)
                    break;
                QStringList cells;
                for (const RunCell &cell : row)
                    cells.append(cell.value_or(QStringLiteral("NULL")));
                lines.append(QStringLiteral("    ") + cells.join(QStringLiteral(" | ")));
            }
        }
    }
    if (!database)
        lines.append(RunReport::Summary(result));
    return lines;
}

QString FanwickActions::Capped(const QStringList &lines, int limit, const QString &hint)
{
    QString text;
    if (lines.size() <= limit) {
        text = lines.join(QLatin1Char('\n'));
    } else {
        text = lines.mid(0, limit).join(QLatin1Char('\n')) + QStringLiteral("\n(")
            + QString::number(lines.size() - limit) + QStringLiteral(" more lines are not shown; ") + hint
            + QStringLiteral(")");
    }
    return CutToLimit(std::move(text), MaxResultCharacters);
}

std::optional<QString> FanwickActions::ScriptFileName(const QString &name)
{
    // Either slash ends a folder part, as on Windows.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString segment = name.mid(slash + 1).trimmed();
    if (segment.isEmpty())
        return std::nullopt;
    QString fileName;
    fileName.reserve(segment.size() + 4);
    for (const QChar character : segment) {
        const bool refused = character.unicode() < 0x20 || character == u'"' || character == u'<' || character == u'>'
            || character == u'|' || character == u':' || character == u'*' || character == u'?' || character == u'\\'
            || character == u'/';
        fileName += refused ? QChar(u'_') : character;
    }
    if (!fileName.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".sql");
    if (IsReservedDeviceName(fileName))
        return std::nullopt;
    return fileName;
}

// --- Argument readers

std::optional<QString> FanwickActions::Text(const boost::json::object &arguments, std::string_view key)
{
    const boost::json::value *value = Member(arguments, key);
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = FromJson(value->get_string()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<bool> FanwickActions::Flag(const boost::json::object &arguments, std::string_view key)
{
    const boost::json::value *value = Member(arguments, key);
    if (!value)
        return std::nullopt;
    if (value->is_bool())
        return value->get_bool();
    if (!value->is_string())
        return std::nullopt;
    const QString text = FromJson(value->get_string()).trimmed();
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<std::int32_t> FanwickActions::Number(const boost::json::object &arguments, std::string_view key)
{
    constexpr auto Low = std::numeric_limits<std::int32_t>::min();
    constexpr auto High = std::numeric_limits<std::int32_t>::max();
    const boost::json::value *value = Member(arguments, key);
    if (!value)
        return std::nullopt;
    if (value->is_int64()) {
        const std::int64_t number = value->get_int64();
        if (number < Low || number > High)
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (value->is_uint64()) {
        const std::uint64_t number = value->get_uint64();
        if (number > static_cast<std::uint64_t>(High))
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (value->is_double()) {
        const double number = value->get_double();
        if (!std::isfinite(number) || std::floor(number) != number || number < Low || number > High)
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (!value->is_string())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = FromJson(value->get_string()).trimmed();
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

}
