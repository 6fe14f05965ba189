#include "app/results/ResultSetViewModel.h"

#include "runner/NumberText.h"
#include "runner/RunReport.h"

#include <algorithm>

namespace Tarnwell::Fanwick::Desktop::Results {

namespace {

QString titleOf(const RunResultSet &set, int position)
{
    QString title = QLatin1String("Result ") + QString::number(static_cast<qint64>(position) + 1)
        + QLatin1String(": ") + RunReport::Count(set.TotalRows(), QStringLiteral("row"), QStringLiteral("rows"));
    if (set.Capped()) {
        title += QLatin1String(", the first ") + Detail::UserGrouped(static_cast<std::int64_t>(set.Rows().size()))
            + QLatin1String(" shown");
    }
    return title;
}

}

ResultSetViewModel::ResultSetViewModel(RunResultSet set, int position, QObject *parent)
    : ViewModelBase(parent), m_set(std::move(set)), m_title(titleOf(m_set, position))
{
    // Each column's longest text: its name, and every kept row's entry as shown ("NULL"
    // for a null, nothing when the row is short).
    const SharedList<QString> &names = m_set.Columns();
    std::vector<qsizetype> longest(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i)
        longest[i] = names[i].size();
    for (const RunRow &row : m_set.Rows()) {
        const std::size_t shared = std::min(row.size(), longest.size());
        for (std::size_t i = 0; i < shared; ++i) {
            // Read in place: indexing a row copies the cell's text.
            const qsizetype length = row.IsNull(i) ? NullText.size() : row.Text(i).size();
            longest[i] = std::max(longest[i], length);
        }
    }
    m_columns.reserve(static_cast<qsizetype>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        m_columns.append(ColumnViewModel{names[i], WidthOfLength(longest[i])});
}

ResultSetViewModel::~ResultSetViewModel() = default;

double ResultSetViewModel::WidthOfLength(qsizetype longest)
{
    return std::clamp(static_cast<double>(longest) * CharacterWidth + Padding, MinimumWidth, MaximumWidth);
}

double ResultSetViewModel::Width(const QList<QString> &texts)
{
    qsizetype longest = 0;
    for (const QString &text : texts)
        longest = std::max(longest, text.size());
    return WidthOfLength(longest);
}

double ResultSetViewModel::ColumnWidth(qsizetype i) const
{
    return i >= 0 && i < m_columns.size() ? m_columns[i].Width : ExtraCellWidth;
}

CellViewModel ResultSetViewModel::Cell(const RunRow &row, qsizetype i) const
{
    const auto at = static_cast<std::size_t>(i);
    const bool isNull = row.IsNull(at);
    return CellViewModel{isNull ? NullText : row.Text(at).toString(), isNull, ColumnWidth(i)};
}

const QList<RowViewModel> &ResultSetViewModel::Rows() const
{
    if (!m_rows) {
        QList<RowViewModel> rows;
        rows.reserve(static_cast<qsizetype>(m_set.Rows().size()));
        for (const RunRow &row : m_set.Rows()) {
            std::vector<CellViewModel> cells;
            cells.reserve(row.size());
            for (std::size_t i = 0; i < row.size(); ++i)
                cells.push_back(Cell(row, static_cast<qsizetype>(i)));
            rows.append(RowViewModel{SharedList<CellViewModel>(std::move(cells))});
        }
        m_rows = std::move(rows);
    }
    return *m_rows;
}

QVariantList ResultSetViewModel::ColumnList() const
{
    QVariantList columns;
    columns.reserve(m_columns.size());
    for (const ColumnViewModel &column : m_columns)
        columns.append(QVariant::fromValue(column));
    return columns;
}

QAbstractListModel *ResultSetViewModel::RowModel()
{
    // The model is a child of this view model; it is made only when a view shows the set.
    if (!m_rowModel)
        m_rowModel = new ResultRowListModel(*this);
    return m_rowModel;
}

ResultRowListModel::ResultRowListModel(ResultSetViewModel &set)
    : QAbstractListModel(&set), m_set(set)
{
}

int ResultRowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ResultRowListModel::data(const QModelIndex &index, int role) const
{
    if (role != CellsRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const RunRow &row = m_set.Set().Rows()[static_cast<std::size_t>(index.row())];
    QVariantList cells;
    cells.reserve(static_cast<qsizetype>(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i)
        cells.append(QVariant::fromValue(m_set.Cell(row, static_cast<qsizetype>(i))));
    return cells;
}

QHash<int, QByteArray> ResultRowListModel::roleNames() const
{
    return {{CellsRole, QByteArrayLiteral("cells")}};
}

}
