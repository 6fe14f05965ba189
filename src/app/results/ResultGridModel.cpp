#include "app/results/ResultGridModel.h"

#include <algorithm>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Results {

namespace {

// A set's title and header come before its rows.
constexpr qsizetype LinesBeforeRows = 2;

}

ResultGridModel::ResultGridModel(QList<ResultSetViewModel *> sets, QObject *parent)
    : QAbstractListModel(parent), m_sets(std::move(sets))
{
    m_starts.reserve(static_cast<std::size_t>(m_sets.size()));
    for (const ResultSetViewModel *set : m_sets) {
        m_starts.push_back(m_count);
        m_count += LinesBeforeRows + static_cast<qsizetype>(set->Set().Rows().size());
        double width = 0;
        for (const ColumnViewModel &column : set->Columns())
            width += column.Width;
        // A row may have more cells than named columns.
        qsizetype extra = 0;
        for (const RunRow &row : set->Set().Rows())
            extra = std::max(extra, static_cast<qsizetype>(row.size()) - set->Columns().size());
        width += static_cast<double>(extra) * ResultSetViewModel::ExtraCellWidth;
        m_contentWidth = std::max(m_contentWidth, width);
    }
}

ResultGridModel::Place ResultGridModel::PlaceOf(qsizetype index) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), index);
    const auto set = static_cast<qsizetype>(after - m_starts.begin()) - 1;
    return {set, index - m_starts[static_cast<std::size_t>(set)]};
}

std::vector<CellViewModel> ResultGridModel::LineCells(qsizetype index) const
{
    std::vector<CellViewModel> cells;
    if (index < 0 || index >= m_count)
        return cells;
    const Place place = PlaceOf(index);
    const ResultSetViewModel &set = *m_sets[place.Set];
    if (place.Line == 1) {
        cells.reserve(static_cast<std::size_t>(set.Columns().size()));
        for (const ColumnViewModel &column : set.Columns())
            cells.push_back(CellViewModel{column.Name, false, column.Width});
    } else if (place.Line >= LinesBeforeRows) {
        const RunRow &entries = set.Set().Rows()[static_cast<std::size_t>(place.Line - LinesBeforeRows)];
        cells.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            cells.push_back(set.Cell(entries, static_cast<qsizetype>(i)));
    }
    return cells;
}

int ResultGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ResultGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count)
        return {};
    const Place place = PlaceOf(index.row());
    const ResultSetViewModel &set = *m_sets[place.Set];
    const Kind kind = place.Line == 0 ? Title : place.Line == 1 ? Header : Row;
    switch (role) {
    case KindRole:
        return static_cast<int>(kind);
    case TitleRole:
        return kind == Title ? set.Title() : QString();
    case CellsRole:
        if (kind == Header)
            return HeaderCells(set);
        if (kind == Row)
            return RowCells(set, place.Line - LinesBeforeRows);
        return QVariantList();
    case FirstRole:
        return place.Set == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ResultGridModel::roleNames() const
{
    return {{KindRole, "kind"}, {TitleRole, "title"}, {CellsRole, "cells"}, {FirstRole, "first"}};
}

QVariantList ResultGridModel::HeaderCells(const ResultSetViewModel &set) const
{
    QVariantList cells;
    cells.reserve(set.Columns().size());
    for (const ColumnViewModel &column : set.Columns())
        cells.append(QVariant::fromValue(CellViewModel{column.Name, false, column.Width}));
    return cells;
}

QVariantList ResultGridModel::RowCells(const ResultSetViewModel &set, qsizetype row) const
{
    // Made for the rows in view only: the set keeps its rows as the run gave them.
    const RunRow &entries = set.Set().Rows()[static_cast<std::size_t>(row)];
    QVariantList cells;
    cells.reserve(static_cast<qsizetype>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        cells.append(QVariant::fromValue(set.Cell(entries, static_cast<qsizetype>(i))));
    return cells;
}

}
