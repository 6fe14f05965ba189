#include "app/main/DatabaseItemViewModel.h"

#include "app/services/FanwickServices.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

DatabaseItemViewModel::DatabaseItemViewModel(Sql::SqlTarget target, QObject *parent)
    : ViewModelBase(parent),
      m_target(std::move(target))
{
}

QString DatabaseItemViewModel::Description() const
{
    if (m_description.isNull())
        m_description = Services::FanwickServices::Describe(m_target);
    return m_description;
}

}
