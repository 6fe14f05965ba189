#pragma once

#include "shell/viewmodels/ViewModelBase.h"
#include "sql/SqlTarget.h"

#include <QString>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// One database found by a listing of the add-databases dialog: the target that ticking it
// adds (as built when it was listed) and the line shown under its name.
class DatabaseChoiceViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString label READ Label CONSTANT)
    Q_PROPERTY(QString detail READ Detail CONSTANT)
    Q_PROPERTY(bool isTicked READ IsTicked WRITE SetIsTicked NOTIFY isTickedChanged)

public:
    DatabaseChoiceViewModel(Sql::SqlTarget target, QString detail, QObject *parent = nullptr);

    const Sql::SqlTarget &Target() const noexcept { return m_target; }
    const QString &Detail() const noexcept { return m_detail; }
    // The database's name.
    const QString &Label() const noexcept { return m_target.Database(); }

    bool IsTicked() const noexcept { return m_isTicked; }
    void SetIsTicked(bool ticked);

signals:
    void isTickedChanged();

private:
    const Sql::SqlTarget m_target;
    const QString m_detail;
    bool m_isTicked = false;
};

}
