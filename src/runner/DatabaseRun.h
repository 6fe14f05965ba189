#pragma once

#include "runner/RunMessage.h"
#include "runner/RunResultSet.h"
#include "runner/RunState.h"
#include "runner/SharedList.h"
#include "sql/SqlTarget.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace Tarnwell::Fanwick {

// One database's outcome.
//  - Succeeded: no Error, RolledBack false.
//  - Failed: the failure text as Error; RolledBack tells whether its transaction was rolled back.
//  - Stopped: Error "The run was stopped." and an error-flagged note saying what stays.
//  - NotRun: exactly one note saying why, no result sets, all counts and the time 0.
//    PasswordRequired marks a database that did not run because its SQL login's password
//    was missing or refused; the note and Error are then the password's sentence.
class DatabaseRun
{
public:
    DatabaseRun(Sql::SqlTarget target, RunState state, SharedList<RunMessage> messages,
                SharedList<RunResultSet> resultSets, std::int64_t rowsAffected, std::int32_t batchesRun,
                std::int64_t milliseconds, std::optional<QString> error, bool rolledBack,
                bool passwordRequired = false);

    const Sql::SqlTarget &Target() const noexcept { return m_target; }
    RunState State() const noexcept { return m_state; }
    // Server messages, row-count notes, errors and the run service's notes, in order.
    const SharedList<RunMessage> &Messages() const noexcept { return m_messages; }
    // In the order they arrived (the run service keeps at most 100).
    const SharedList<RunResultSet> &ResultSets() const noexcept { return m_resultSets; }
    // Summed over all executed batches.
    std::int64_t RowsAffected() const noexcept { return m_rowsAffected; }
    // Batches that ran to the end, every repetition included.
    std::int32_t BatchesRun() const noexcept { return m_batchesRun; }
    // From before the connection opened to the outcome.
    std::int64_t Milliseconds() const noexcept { return m_milliseconds; }
    // Explains a failure or stop; absent otherwise.
    const std::optional<QString> &Error() const noexcept { return m_error; }
    bool RolledBack() const noexcept { return m_rolledBack; }
    // Not run because the SQL login's password was missing or refused; a run that asks
    // for the password again runs such a database then.
    bool PasswordRequired() const noexcept { return m_passwordRequired; }

    // The lists compare by instance, not element by element.
    friend bool operator==(const DatabaseRun &, const DatabaseRun &) = default;

    QString ToString() const;

private:
    Sql::SqlTarget m_target;
    RunState m_state;
    SharedList<RunMessage> m_messages;
    SharedList<RunResultSet> m_resultSets;
    std::int64_t m_rowsAffected;
    std::int32_t m_batchesRun;
    std::int64_t m_milliseconds;
    std::optional<QString> m_error;
    bool m_rolledBack;
    bool m_passwordRequired;
};

std::size_t qHash(const DatabaseRun &run, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::DatabaseRun>
{
    std::size_t operator()(const Tarnwell::Fanwick::DatabaseRun &run) const noexcept
    {
        return Tarnwell::Fanwick::qHash(run);
    }
};
