#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>

namespace Tarnwell::Desktop::ViewModels {

// A list of view models that a view follows: one row per object, under the one role
// "item" (a delegate reads it as `item` or, the model having one role, `modelData`).
// Every change is announced as rows inserted or removed, so a view keeps the delegates
// of the rows that stay. The collection does not own its objects.
class ObservableCollection : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit ObservableCollection(QObject *parent = nullptr);

    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const noexcept { return m_items.isEmpty(); }
    const QList<QObject *> &Items() const noexcept { return m_items; }
    Q_INVOKABLE QObject *at(int index) const;
    template <typename T>
    T *At(int index) const
    {
        return qobject_cast<T *>(at(index));
    }
    template <typename T>
    QList<T *> ItemsAs() const
    {
        QList<T *> items;
        items.reserve(m_items.size());
        for (QObject *item : m_items)
            items.append(qobject_cast<T *>(item));
        return items;
    }
    int IndexOf(const QObject *item) const;
    bool Contains(const QObject *item) const { return IndexOf(item) >= 0; }

    void Append(QObject *item);
    void Insert(int index, QObject *item);
    // Removes the first entry that is this object; false when it is not there.
    bool Remove(const QObject *item);
    void RemoveAt(int index);
    void RemoveLast() { RemoveAt(Count() - 1); }
    // Empties the list; the objects it held, in order.
    QList<QObject *> Clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QObject *> m_items;
};

}
