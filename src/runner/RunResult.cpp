#include "runner/RunResult.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick {

RunResult::RunResult(SharedList<DatabaseRun> databases, std::int32_t batches)
    : m_databases(std::move(databases))
    , m_batches(batches)
{
}

std::int32_t RunResult::countIn(RunState first, RunState second) const noexcept
{
    std::int32_t count = 0;
    for (const DatabaseRun &run : m_databases) {
        if (run.State() == first || run.State() == second)
            ++count;
    }
    return count;
}

std::int32_t RunResult::Succeeded() const noexcept
{
    return countIn(RunState::Succeeded, RunState::Succeeded);
}

std::int32_t RunResult::Failed() const noexcept
{
    return countIn(RunState::Failed, RunState::Failed);
}

std::int32_t RunResult::NotFinished() const noexcept
{
    return countIn(RunState::Stopped, RunState::NotRun);
}

QString RunResult::ToString() const
{
    return Detail::RecordText(u"RunResult")
        .addList(u"Databases", u"DatabaseRun", m_databases.size())
        .add(u"Batches", m_batches)
        .add(u"Succeeded", Succeeded())
        .add(u"Failed", Failed())
        .add(u"NotFinished", NotFinished())
        .text();
}

std::size_t qHash(const RunResult &result, std::size_t seed) noexcept
{
    return qHashMulti(seed, result.Databases().identityHash(), result.Batches());
}

}
