#pragma once

#include "runner/RunOptions.h"
#include "runner/SharedList.h"
#include "sql/SqlTarget.h"

#include <QString>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::Lists {

// One saved database list: its name, targets, run options and script path. Immutable;
// changed by copying with the With... members.
class SavedList
{
public:
    explicit SavedList(QString name);

    const QString &Name() const noexcept { return m_name; }
    // In list order. A new list has none.
    const SharedList<Sql::SqlTarget> &Databases() const noexcept { return m_databases; }
    // A new list has a new RunOptions (4 at a time, 1,000 rows).
    const RunOptions &Options() const noexcept { return m_options; }
    // The script file's full path, or none.
    const std::optional<QString> &Script() const noexcept { return m_script; }

    [[nodiscard]] SavedList WithName(QString name) const;
    [[nodiscard]] SavedList WithDatabases(SharedList<Sql::SqlTarget> databases) const;
    [[nodiscard]] SavedList WithOptions(RunOptions options) const;
    [[nodiscard]] SavedList WithScript(std::optional<QString> script) const;

    // Name and Script ordinal, Options by value, Databases by list instance: screens skip a
    // notification only when a list kept the very same targets.
    friend bool operator==(const SavedList &, const SavedList &) = default;

    // "SavedList { Name = ..., Databases = SqlTarget[2], Options = RunOptions { ... }, Script = ... }"
    QString ToString() const;

private:
    QString m_name;
    SharedList<Sql::SqlTarget> m_databases;
    RunOptions m_options;
    std::optional<QString> m_script;
};

}
