#pragma once

#include "shell/viewmodels/ViewModelBase.h"
#include "sql/SqlTarget.h"

#include <QString>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// One database of the selected list in the databases pane; never changes once made.
class DatabaseItemViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString name READ Name CONSTANT)
    Q_PROPERTY(QString description READ Description CONSTANT)

public:
    explicit DatabaseItemViewModel(Sql::SqlTarget target, QObject *parent = nullptr);

    const Sql::SqlTarget &Target() const noexcept { return m_target; }
    const QString &Name() const noexcept { return m_target.Database(); }
    // The server and the sign-in, as the service bag describes a target; worked out
    // when first read, since a list may hold thousands of databases.
    QString Description() const;

private:
    const Sql::SqlTarget m_target;
    mutable QString m_description;
};

}
