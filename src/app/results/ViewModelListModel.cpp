#include "app/results/ViewModelListModel.h"

namespace Tarnwell::Fanwick::Desktop::Results {

ViewModelListModel::ViewModelListModel(QList<QObject *> items, QObject *parent)
    : QAbstractListModel(parent), m_items(std::move(items))
{
}

QObject *ViewModelListModel::at(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items[row] : nullptr;
}

int ViewModelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ViewModelListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role != ItemRole && role != Qt::DisplayRole)
        return QVariant();
    return QVariant::fromValue(m_items[index.row()]);
}

QHash<int, QByteArray> ViewModelListModel::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

}
