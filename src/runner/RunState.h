#pragma once

#include <QString>

namespace Tarnwell::Fanwick {

// A database's outcome. The names are shown to the user, so they are fixed.
enum class RunState {
    // Every batch ran as often as its repeat count; the transaction, if any, committed.
    Succeeded = 0,
    // An error ended the database's run.
    Failed = 1,
    // The run was cancelled while this database was running.
    Stopped = 2,
    // The database never started.
    NotRun = 3,
};

// "Succeeded", "Failed", "Stopped" or "NotRun"; the number itself for a value outside the list.
QString ToString(RunState state);

}
