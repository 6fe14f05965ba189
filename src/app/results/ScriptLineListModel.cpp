#include "app/results/ScriptLineListModel.h"

namespace Tarnwell::Fanwick::Desktop::Results {

ScriptLineListModel::ScriptLineListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ScriptLineListModel::SetLines(QList<ScriptLineViewModel> lines)
{
    const int before = Count();
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
    if (Count() != before)
        emit countChanged();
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
