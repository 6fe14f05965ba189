#pragma once

#include "runner/DatabaseRun.h"
#include "runner/RunMessage.h"
#include "runner/RunResult.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Tarnwell::Fanwick {

// The short English texts of a run. Counts with their nouns are invariant ("1,234
// databases"); counts without a noun follow the user's own number format.
class RunReport
{
public:
    RunReport() = delete;

    // One line per database: "succeeded in 1.5 s, 3 batches, 1 row changed",
    // "failed after 2 batches in 0.4 s, rolled back", "stopped after ...", "not run".
    static QString Outcome(const DatabaseRun &run);

    // A message flattened to one line; an error reads
    // "Error at line 12 (208): Invalid object name 'x'."
    static QString Message(const RunMessage &message);

    // "Ran on 3 of 4 databases: 2 succeeded, 1 failed, 1 not run."
    static QString Summary(const RunResult &result);

    // The detail of the confirmation before a run that changes something.
    static QString Question(const QStringList &labels, std::int32_t databases);

    // "1 database", "0 databases", "1,234 databases", in every culture.
    static QString Count(std::int64_t count, const QString &singular, const QString &plural);

    // The milliseconds as seconds with one decimal, a half rounded away from zero: "1.3 s".
    static QString Seconds(std::int64_t milliseconds);
};

}
