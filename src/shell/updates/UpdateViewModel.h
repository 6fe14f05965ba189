#pragma once

#include "core/updates/UpdateCheckResult.h"
#include "core/updates/UpdateClient.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

namespace Tarnwell::Desktop::ViewModels {

// The "Check for updates" dialog: one check, its outcome in one sentence, and whether a
// newer version is out (the Download button). UI thread only; the view model must
// outlive a check in progress.
class UpdateViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text NOTIFY textChanged)
    Q_PROPERTY(bool canDownload READ CanDownload NOTIFY canDownloadChanged)
    Q_PROPERTY(QUrl downloadPage READ DownloadPage CONSTANT)

public:
    // Opens an address in the desktop's browser.
    using Opener = std::function<bool(const QUrl &)>;

    // Keeps the client. Links open through the desktop's launcher unless another opener
    // is given.
    explicit UpdateViewModel(Core::Updates::UpdateClient client, QObject *parent = nullptr);
    UpdateViewModel(Core::Updates::UpdateClient client, Opener open, QObject *parent = nullptr);

    const QString &Text() const noexcept { return m_text; }
    bool CanDownload() const noexcept { return m_canDownload; }
    // The maker's download page, a build setting.
    static QUrl DownloadPage();
    // "Checking ", the built-in version file's host and "..."; it does not follow
    // TARNWELL_UPDATE_URL.
    static QString StartText();

    // Runs the check with the token, then shows its outcome. A stop or any other error
    // ends the task the same way and changes nothing.
    QCoro::Task<void> CheckAsync(std::stop_token token = {});

    // The sentence for a check's result.
    static QString TextOf(const Core::Updates::UpdateCheckResult &result);

    // Opens the download page; the dialog closes afterwards.
    Q_INVOKABLE void download() const;

signals:
    void textChanged();
    void canDownloadChanged();

private:
    const Core::Updates::UpdateClient m_client;
    const Opener m_open;
    QString m_text;
    bool m_canDownload = false;
};

}
