#include "shell/views/dialogs/DialogService.h"

#include "shell/views/WindowHost.h"

#include <QQuickWindow>

namespace Tarnwell::Desktop::Dialogs {

DialogService::DialogService(std::function<QWindow *()> owner, Views::WindowHost &host)
    : m_owner(std::move(owner))
    , m_host(host)
{
}

QCoro::Task<bool> DialogService::ConfirmAsync(QString question, QString detail)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return false;
    std::unique_ptr<QQuickWindow> window = m_host.CreateWindow(
        QStringLiteral("ConfirmWindow"), {{QStringLiteral("question"), question}, {QStringLiteral("detail"), detail}});
    const QVariant result = co_await m_host.ShowModalAsync(std::move(window), owner);
    // Only a Yes sets true; a window closed without an answer gives nothing.
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

}
