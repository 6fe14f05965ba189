#include "shell/conversation/ObservableCollection.h"

#include <utility>

namespace Tarnwell::Desktop::ViewModels {

ObservableCollection::ObservableCollection(QObject *parent)
    : QAbstractListModel(parent)
{
}

QObject *ObservableCollection::at(int index) const
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.at(index);
}

int ObservableCollection::IndexOf(const QObject *item) const
{
    return static_cast<int>(m_items.indexOf(item));
}

void ObservableCollection::Append(QObject *item)
{
    Insert(Count(), item);
}

void ObservableCollection::Insert(int index, QObject *item)
{
    Q_ASSERT(index >= 0 && index <= Count());
    beginInsertRows({}, index, index);
    m_items.insert(index, item);
    endInsertRows();
    emit countChanged();
}

bool ObservableCollection::Remove(const QObject *item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return false;
    RemoveAt(index);
    return true;
}

void ObservableCollection::RemoveAt(int index)
{
    Q_ASSERT(index >= 0 && index < Count());
    beginRemoveRows({}, index, index);
    m_items.removeAt(index);
    endRemoveRows();
    emit countChanged();
}

QList<QObject *> ObservableCollection::Clear()
{
    if (m_items.isEmpty())
        return {};
    beginRemoveRows({}, 0, Count() - 1);
    QList<QObject *> items = std::exchange(m_items, {});
    endRemoveRows();
    emit countChanged();
    return items;
}

int ObservableCollection::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant ObservableCollection::data(const QModelIndex &index, int role) const
{
    if (role != ItemRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return QVariant::fromValue(m_items.at(index.row()));
}

QHash<int, QByteArray> ObservableCollection::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

}
