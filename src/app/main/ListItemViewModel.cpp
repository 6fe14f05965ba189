#include "app/main/ListItemViewModel.h"

#include "runner/RunReport.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

ListItemViewModel::ListItemViewModel(Lists::SavedList list, QObject *parent)
    : ViewModelBase(parent),
      m_list(std::move(list))
{
}

void ListItemViewModel::SetList(Lists::SavedList list)
{
    SetProperty(m_list, std::move(list), &ListItemViewModel::listChanged);
}

QString ListItemViewModel::Description() const
{
    return RunReport::Count(static_cast<std::int64_t>(m_list.Databases().size()), QStringLiteral("database"),
                            QStringLiteral("databases"));
}

}
