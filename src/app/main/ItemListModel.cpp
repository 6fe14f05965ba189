#include "app/main/ItemListModel.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QObject *ItemListModel::at(int row) const
{
    if (row < 0 || row >= Count())
        return nullptr;
    return m_items.at(row);
}

QList<QObject *> ItemListModel::Replace(QList<QObject *> items)
{
    const int oldCount = Count();
    beginResetModel();
    std::swap(m_items, items);
    endResetModel();
    if (Count() != oldCount)
        emit countChanged();
    return items;
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (role != ItemRole || !index.isValid() || index.row() >= Count())
        return {};
    return QVariant::fromValue(m_items.at(index.row()));
}

QHash<int, QByteArray> ItemListModel::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

}
