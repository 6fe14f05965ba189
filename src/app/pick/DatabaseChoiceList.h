#pragma once

#include <QAbstractListModel>
#include <QList>

#include <memory>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

class DatabaseChoiceViewModel;

// The databases of the last listing, in the listing's order, as a list a view follows:
// one row per choice under the one role "item" (a delegate reads item.label,
// item.detail and item.isTicked). The list owns its choices; a choice taken out by Clear
// is deleted once control returns to the event loop, so a delegate that still points at
// it never sees it vanish mid-binding.
class DatabaseChoiceList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit DatabaseChoiceList(QObject *parent = nullptr);

    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const noexcept { return m_items.isEmpty(); }
    const QList<DatabaseChoiceViewModel *> &Items() const noexcept { return m_items; }
    // The choice at a row; null outside the list.
    DatabaseChoiceViewModel *At(int row) const;
    Q_INVOKABLE QObject *at(int row) const;

    void Append(std::unique_ptr<DatabaseChoiceViewModel> choice);
    void Clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<DatabaseChoiceViewModel *> m_items;
};

}
