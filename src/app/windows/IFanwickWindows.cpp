#include "app/windows/IFanwickWindows.h"

namespace Tarnwell::Fanwick::Desktop::Services {

QCoro::Task<void> IFanwickWindows::ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel &)
{
    co_return;
}

QCoro::Task<std::optional<QString>> IFanwickWindows::AskNameAsync(QString, QString, NameValidator)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IFanwickWindows::PickScriptAsync()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IFanwickWindows::PickFolderAsync(QString)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IFanwickWindows::PickProjectAsync()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IFanwickWindows::PickSaveProjectAsync(QString)
{
    co_return std::nullopt;
}

QCoro::Task<void> IFanwickWindows::OpenFileAsync(QString)
{
    co_return;
}

}
