#include "runner/DatabaseRun.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick {

DatabaseRun::DatabaseRun(Sql::SqlTarget target, RunState state, SharedList<RunMessage> messages,
                         SharedList<RunResultSet> resultSets, std::int64_t rowsAffected, std::int32_t batchesRun,
                         std::int64_t milliseconds, std::optional<QString> error, bool rolledBack,
                         bool passwordRequired)
    : m_target(std::move(target))
    , m_state(state)
    , m_messages(std::move(messages))
    , m_resultSets(std::move(resultSets))
    , m_rowsAffected(rowsAffected)
    , m_batchesRun(batchesRun)
    , m_milliseconds(milliseconds)
    , m_error(std::move(error))
    , m_rolledBack(rolledBack)
    , m_passwordRequired(passwordRequired)
{
}

QString DatabaseRun::ToString() const
{
    return Detail::RecordText(u"DatabaseRun")
        .add(u"Target", m_target.ToString())
        .add(u"State", Fanwick::ToString(m_state))
        .addList(u"Messages", u"RunMessage", m_messages.size())
        .addList(u"ResultSets", u"RunResultSet", m_resultSets.size())
        .add(u"RowsAffected", m_rowsAffected)
        .add(u"BatchesRun", m_batchesRun)
        .add(u"Milliseconds", m_milliseconds)
        .add(u"Error", m_error)
        .add(u"RolledBack", m_rolledBack)
        .text();
}

std::size_t qHash(const DatabaseRun &run, std::size_t seed) noexcept
{
    return qHashMulti(seed, run.Target(), static_cast<int>(run.State()), run.Messages().identityHash(),
                      run.ResultSets().identityHash(), run.RowsAffected(), run.BatchesRun(), run.Milliseconds(),
                      run.Error().has_value(), run.Error().value_or(QString()), run.RolledBack(),
                      run.PasswordRequired());
}

}
