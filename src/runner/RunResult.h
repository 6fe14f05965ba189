#pragma once

#include "runner/DatabaseRun.h"
#include "runner/SharedList.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tarnwell::Fanwick {

// A run's outcome.
class RunResult
{
public:
    RunResult(SharedList<DatabaseRun> databases, std::int32_t batches);

    // One per target, in the order of the targets given to the run.
    const SharedList<DatabaseRun> &Databases() const noexcept { return m_databases; }
    // How many batches the script was split into.
    std::int32_t Batches() const noexcept { return m_batches; }

    // Counted over Databases on each read; no part of equality.
    std::int32_t Succeeded() const noexcept;
    std::int32_t Failed() const noexcept;
    // Stopped or not run.
    std::int32_t NotFinished() const noexcept;

    // Databases compares by instance, not element by element.
    friend bool operator==(const RunResult &, const RunResult &) = default;

    QString ToString() const;

private:
    std::int32_t countIn(RunState first, RunState second) const noexcept;

    SharedList<DatabaseRun> m_databases;
    std::int32_t m_batches;
};

std::size_t qHash(const RunResult &result, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::RunResult>
{
    std::size_t operator()(const Tarnwell::Fanwick::RunResult &result) const noexcept
    {
        return Tarnwell::Fanwick::qHash(result);
    }
};
