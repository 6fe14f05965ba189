#include "app/results/ScriptLineListModel.h"

#include <algorithm>
#include <climits>

namespace Tarnwell::Fanwick::Desktop::Results {

ScriptLineListModel::ScriptLineListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ScriptLineListModel::SetLines(QList<ScriptLineViewModel> lines)
{
    const int before = Count();
    const int longestBefore = m_longest;
    beginResetModel();
    m_lines = std::move(lines);
    m_longest = 0;
    for (const ScriptLineViewModel &line : m_lines) {
        qsizetype length = 0;
        for (qsizetype i = 0; i < line.Line.PieceCount(); ++i)
            length += line.Line.PieceText(i).size();
        m_longest = std::max(m_longest, static_cast<int>(std::min<qsizetype>(length, INT_MAX)));
    }
    endResetModel();
    if (Count() != before)
        emit countChanged();
    if (m_longest != longestBefore)
        emit longestChanged();
}

int ScriptLineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ScriptLineListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ScriptLineViewModel &line = m_lines[index.row()];
    switch (role) {
    case NumberRole:
        return line.Number;
    case LineRole:
        return QVariant::fromValue(line.Line);
    case IsErrorRole:
        return line.IsError;
    case Qt::DisplayRole:
        return line.Line.Text();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ScriptLineListModel::roleNames() const
{
    return {{NumberRole, QByteArrayLiteral("number")},
            {LineRole, QByteArrayLiteral("line")},
            {IsErrorRole, QByteArrayLiteral("isError")}};
}

}
