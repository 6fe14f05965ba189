#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The items of a pane for QML views: one row per view model under the one role "item".
// Refilled whole with one model reset, so a list of thousands of rows costs one signal
// rather than one per row. The items belong to the view model that fills the list.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit ItemListModel(QObject *parent = nullptr);

    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    const QList<QObject *> &Items() const noexcept { return m_items; }
    // The item at a row; null outside the list.
    Q_INVOKABLE QObject *at(int row) const;
    int IndexOf(const QObject *item) const { return static_cast<int>(m_items.indexOf(item)); }

    // Puts the items in place of the old ones; the old ones, in order.
    QList<QObject *> Replace(QList<QObject *> items);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QObject *> m_items;
};

}
