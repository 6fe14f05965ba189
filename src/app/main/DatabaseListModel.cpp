#include "app/main/DatabaseListModel.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

DatabaseListModel::DatabaseListModel(QObject *parent)
    : QAbstractListModel(parent),
      m_holder(new QObject(this))
{
}

DatabaseItemViewModel *DatabaseListModel::At(int row) const
{
    if (row < 0 || row >= Count())
        return nullptr;
    DatabaseItemViewModel *&item = m_items[static_cast<std::size_t>(row)];
    if (!item)
        item = new DatabaseItemViewModel(m_targets[static_cast<std::size_t>(row)], m_holder);
    return item;
}

void DatabaseListModel::Replace(SharedList<Sql::SqlTarget> targets)
{
    const int oldCount = Count();
    beginResetModel();
    m_targets = std::move(targets);
    m_items.assign(m_targets.size(), nullptr);
    // One deferred deletion for all the old items rather than one per item.
    m_holder->deleteLater();
    m_holder = new QObject(this);
    endResetModel();
    if (Count() != oldCount)
        emit countChanged();
}

int DatabaseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant DatabaseListModel::data(const QModelIndex &index, int role) const
{
    if (role != ItemRole || !index.isValid())
        return {};
    return QVariant::fromValue(static_cast<QObject *>(At(index.row())));
}

QHash<int, QByteArray> DatabaseListModel::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

}
