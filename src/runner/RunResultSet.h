#pragma once

#include "runner/SharedList.h"

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Tarnwell::Fanwick {

// One cell as text; absent for a database null.
using RunCell = std::optional<QString>;
// One kept row of a result set.
using RunRow = std::vector<RunCell>;

// One result set, as text.
class RunResultSet
{
public:
    RunResultSet(SharedList<QString> columns, SharedList<RunRow> rows, std::int32_t totalRows);

    // The column names, in order.
    const SharedList<QString> &Columns() const noexcept { return m_columns; }
    // The kept rows, at most the run's MaxRows.
    const SharedList<RunRow> &Rows() const noexcept { return m_rows; }
    // How many rows the server returned for the set.
    std::int32_t TotalRows() const noexcept { return m_totalRows; }
    // Fewer rows were kept than returned. Takes no part in equality.
    bool Capped() const noexcept { return static_cast<std::int64_t>(m_rows.size()) < m_totalRows; }

    // The lists compare by instance, not element by element.
    friend bool operator==(const RunResultSet &, const RunResultSet &) = default;

    QString ToString() const;

private:
    SharedList<QString> m_columns;
    SharedList<RunRow> m_rows;
    std::int32_t m_totalRows;
};

std::size_t qHash(const RunResultSet &set, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::RunResultSet>
{
    std::size_t operator()(const Tarnwell::Fanwick::RunResultSet &set) const noexcept
    {
        return Tarnwell::Fanwick::qHash(set);
    }
};
