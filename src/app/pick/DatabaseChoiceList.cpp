#include "app/pick/DatabaseChoiceList.h"

#include "app/pick/DatabaseChoiceViewModel.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

DatabaseChoiceList::DatabaseChoiceList(QObject *parent)
    : QAbstractListModel(parent)
{
}

DatabaseChoiceViewModel *DatabaseChoiceList::At(int row) const
{
    if (row < 0 || row >= Count())
        return nullptr;
    return m_items.at(row);
}

QObject *DatabaseChoiceList::at(int row) const
{
    return At(row);
}

void DatabaseChoiceList::Append(std::unique_ptr<DatabaseChoiceViewModel> choice)
{
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    choice->setParent(this);
    m_items.append(choice.release());
    endInsertRows();
    emit countChanged();
}

void DatabaseChoiceList::Clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, Count() - 1);
    const QList<DatabaseChoiceViewModel *> removed = std::exchange(m_items, {});
    endRemoveRows();
    for (DatabaseChoiceViewModel *choice : removed)
        choice->deleteLater();
    emit countChanged();
}

int DatabaseChoiceList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant DatabaseChoiceList::data(const QModelIndex &index, int role) const
{
    if (role != ItemRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return QVariant::fromValue<QObject *>(m_items.at(index.row()));
}

QHash<int, QByteArray> DatabaseChoiceList::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

}
