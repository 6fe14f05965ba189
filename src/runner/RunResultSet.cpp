#include "runner/RunResultSet.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick {

RunResultSet::RunResultSet(SharedList<QString> columns, SharedList<RunRow> rows, std::int32_t totalRows)
    : m_columns(std::move(columns))
    , m_rows(std::move(rows))
    , m_totalRows(totalRows)
{
}

QString RunResultSet::ToString() const
{
    return Detail::RecordText(u"RunResultSet")
        .addList(u"Columns", u"String", m_columns.size())
        .addList(u"Rows", u"Row", m_rows.size())
        .add(u"TotalRows", m_totalRows)
        .add(u"Capped", Capped())
        .text();
}

std::size_t qHash(const RunResultSet &set, std::size_t seed) noexcept
{
    return qHashMulti(seed, set.Columns().identityHash(), set.Rows().identityHash(), set.TotalRows());
}

}
