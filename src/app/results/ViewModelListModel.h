#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>

namespace Tarnwell::Fanwick::Desktop::Results {

// A fixed list of view models for QML views: each row's one role, "item", is the view
// model itself (delegates read item.text and so on). The items belong to someone else,
// normally the view model that owns this list, and outlive it.
class ViewModelListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count CONSTANT)

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    ViewModelListModel(QList<QObject *> items, QObject *parent);

    int Count() const { return static_cast<int>(m_items.size()); }
    const QList<QObject *> &Items() const { return m_items; }
    // The item at a row; null outside the list.
    Q_INVOKABLE QObject *at(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const QList<QObject *> m_items;
};

}
