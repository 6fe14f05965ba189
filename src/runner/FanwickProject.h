#pragma once

#include "runner/DatabaseList.h"
#include "runner/FanwickProjectException.h"
#include "runner/FanwickProjectFile.h"
#include "runner/RunOptions.h"
#include "sql/SqlTarget.h"

#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwell::Fanwick {

// The content of one project file ("*.fanwick.json"): a database list with its script and
// run options. Never holds a password.
class FanwickProject
{
public:
    static constexpr QStringView Suffix = u".fanwick.json";

    FanwickProject(QString path, DatabaseList list, std::optional<QString> script, RunOptions options);

    // The project file's full path.
    const QString &Path() const noexcept { return m_path; }
    const DatabaseList &List() const noexcept { return m_list; }
    // The script's full path; the file existed when the project was read.
    const std::optional<QString> &Script() const noexcept { return m_script; }
    const RunOptions &Options() const noexcept { return m_options; }

    friend bool operator==(const FanwickProject &, const FanwickProject &) = default;

    QString ToString() const;

    // Reads a project file (a relative path is taken from the current directory). Throws
    // FileNotFoundException "Project file not found: <full path>", FanwickProjectException,
    // IOException or AccessDeniedException for a file that cannot be read, and
    // OperationCanceledException when stopped.
    static QCoro::Task<FanwickProject> LoadAsync(QString path, std::stop_token token);

    // Writes a project file after reading its JSON back; returns the full path. The new
    // text goes to a temporary file that replaces the old one once complete, so a failed
    // save leaves the old file as it was. Throws FanwickProjectException (then nothing was
    // written), IOException or AccessDeniedException with the system's reason when the file
    // cannot be written, and OperationCanceledException when stopped before writing.
    static QCoro::Task<QString> SaveAsync(QString path, DatabaseList list, std::optional<QString> script,
                                          RunOptions options, std::stop_token token);

    // The name or path with the project suffix: kept when it has it in any letter case, a
    // ".json" ending replaced, otherwise added.
    static QString WithSuffix(const QString &name);

    // The list name of a project file that names none: its file name without the suffix,
    // or without the last extension when it has another.
    static QString DefaultName(const QString &path);

    // Both name the same database: server and database equal after trimming, ignoring
    // letter case. Sign-in, user and certificate trust do not count.
    static bool Same(const Sql::SqlTarget &a, const Sql::SqlTarget &b);

    // The steps of LoadAsync and SaveAsync.

    // Reads a project from its text (a leading byte-order mark is dropped). Throws
    // FanwickProjectException.
    static FanwickProject Parse(const QString &text, const QString &fullPath);

    // The file's text, ending in CR LF. The script is written relative to the project's
    // folder, with "/", when it lies in that folder or below, else as its full path. A
    // "\" in a script path separates folders, on every system.
    static QString ToJson(const QString &fullPath, const DatabaseList &list, const std::optional<QString> &script,
                          const RunOptions &options);

    // A target from one element of "databases". Throws FanwickProjectException.
    static Sql::SqlTarget ReadTarget(const FanwickProjectDatabase &database, const QString &fullPath);

    // The script's full path, resolved against the project's folder ("/" and "\" both
    // separate folders), or nothing when the file names none. Throws FanwickProjectException when no file is there.
    static std::optional<QString> ReadScript(const std::optional<QString> &script, const QString &fullPath);

    // One element of "databases" for a target.
    static FanwickProjectDatabase ToFile(const Sql::SqlTarget &target);

private:
    QString m_path;
    DatabaseList m_list;
    std::optional<QString> m_script;
    RunOptions m_options;
};

std::size_t qHash(const FanwickProject &project, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::FanwickProject>
{
    std::size_t operator()(const Tarnwell::Fanwick::FanwickProject &project) const noexcept
    {
        return Tarnwell::Fanwick::qHash(project);
    }
};
