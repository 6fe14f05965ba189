#include "app/pick/DatabaseChoiceViewModel.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

DatabaseChoiceViewModel::DatabaseChoiceViewModel(Sql::SqlTarget target, QString detail, QObject *parent)
    : ViewModelBase(parent),
      m_target(std::move(target)),
      m_detail(std::move(detail))
{
}

void DatabaseChoiceViewModel::SetIsTicked(bool ticked)
{
    SetProperty(m_isTicked, ticked, &DatabaseChoiceViewModel::isTickedChanged);
}

}
