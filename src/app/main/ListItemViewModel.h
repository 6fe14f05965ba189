#pragma once

#include "app/lists/SavedList.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QString>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// One saved list in the lists pane: its name and how many databases it holds.
class ListItemViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString name READ Name NOTIFY listChanged)
    Q_PROPERTY(QString description READ Description NOTIFY listChanged)

public:
    explicit ListItemViewModel(Lists::SavedList list, QObject *parent = nullptr);

    const Lists::SavedList &List() const noexcept { return m_list; }
    // A list equal to the current one changes nothing; otherwise name and description follow.
    void SetList(Lists::SavedList list);

    const QString &Name() const noexcept { return m_list.Name(); }
    // "1 database", "12 databases", "1,200 databases".
    QString Description() const;

signals:
    void listChanged();

private:
    Lists::SavedList m_list;
};

}
