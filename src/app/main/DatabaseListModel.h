#pragma once

#include "app/main/DatabaseItemViewModel.h"
#include "runner/SharedList.h"
#include "sql/SqlTarget.h"

#include <QAbstractListModel>
#include <QObject>

#include <vector>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The databases pane's rows: one DatabaseItemViewModel per target of the shown list,
// under the one role "item". A list may hold thousands of databases while the pane shows
// a screenful, so an item is made when a row is first read, and a refill is one model
// reset over the list's own (shared) targets.
class DatabaseListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit DatabaseListModel(QObject *parent = nullptr);

    int Count() const noexcept { return static_cast<int>(m_targets.size()); }
    // The item of a row, made on first use; null outside the list.
    DatabaseItemViewModel *At(int row) const;
    Q_INVOKABLE QObject *at(int row) const { return At(row); }

    // Shows these targets instead. The old items go once control is back in the event
    // loop, since a view may hold one until its bindings catch up.
    void Replace(SharedList<Sql::SqlTarget> targets);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    SharedList<Sql::SqlTarget> m_targets;
    // Null until the row is read; owned by the holder, which goes as a whole.
    mutable std::vector<DatabaseItemViewModel *> m_items;
    QObject *m_holder = nullptr;
};

}
