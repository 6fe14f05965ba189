#include "shell/updates/UpdateViewModel.h"

#include "TarnwellConfig.h"

#include <QDesktopServices>
#include <QLocale>
#include <QPointer>

#include <utility>

namespace Tarnwell::Desktop::ViewModels {

using Core::Updates::UpdateCheckResult;
using Core::Updates::UpdateClient;

UpdateViewModel::UpdateViewModel(UpdateClient client, QObject *parent)
    : UpdateViewModel(std::move(client), [](const QUrl &address) { return QDesktopServices::openUrl(address); },
                      parent)
{
}

UpdateViewModel::UpdateViewModel(UpdateClient client, Opener open, QObject *parent)
    : ViewModelBase(parent)
    , m_client(std::move(client))
    , m_open(std::move(open))
    , m_text(StartText())
{
}

QUrl UpdateViewModel::DownloadPage()
{
    return QUrl(QString::fromUtf8(Config::DownloadUrl));
}

QString UpdateViewModel::StartText()
{
    return QStringLiteral("Checking ") + QUrl(QString::fromUtf8(Config::UpdateFileUrl)).host()
        + QStringLiteral("...");
}

QCoro::Task<void> UpdateViewModel::CheckAsync(std::stop_token token)
{
    const QPointer<UpdateViewModel> self(this);
    const UpdateCheckResult result = co_await m_client.CheckAsync(std::move(token));
    if (!self)
        co_return;
    SetProperty(m_text, TextOf(result), &UpdateViewModel::textChanged);
    SetProperty(m_canDownload, result.IsNewer, &UpdateViewModel::canDownloadChanged);
}

QString UpdateViewModel::TextOf(const UpdateCheckResult &result)
{
    if (!result.Ok)
        return result.Problem.value_or(QStringLiteral("The check for updates failed."));
    if (!result.IsNewer)
        return QStringLiteral("You have Tarnwell ") + result.Running + QStringLiteral(", the latest.");
    QString text = QStringLiteral("Tarnwell ") + result.Latest.value_or(QString()) + QStringLiteral(" is out");
    if (result.Date)
        text += QStringLiteral(", released ") + QLocale::c().toString(*result.Date, QStringLiteral("d MMMM yyyy"));
    return text + QStringLiteral(". You have ") + result.Running + QStringLiteral(".");
}

void UpdateViewModel::download() const
{
    if (m_open)
        m_open(DownloadPage());
}

}
