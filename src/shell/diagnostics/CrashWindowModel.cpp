#include "shell/diagnostics/CrashWindowModel.h"

#include "core/TarnwellLinks.h"
#include "shell/diagnostics/CrashReport.h"
#include "shell/diagnostics/LogsFolder.h"
#include "shell/tasks/DetachedTask.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace Tarnwell::Desktop::Diagnostics {

using Tasks::DetachedTask;

CrashWindowModel::CrashWindowModel(QObject *parent)
    : ViewModelBase(parent),
      m_mailSubject(QStringLiteral("Tarnwell crash"))
{
}

CrashWindowModel::CrashWindowModel(const QString &title, const QString &report, bool lastTime, QObject *parent)
    : ViewModelBase(parent),
      m_title(title),
      m_details(report)
{
    const QString support = CrashReport::SupportAddress();
    const QString askToSend = QStringLiteral("To help us fix it, copy the details and send them to ") + support + QLatin1Char('.');
    if (lastTime) {
        m_heading = title + QStringLiteral(" closed unexpectedly last time");
        m_note = QStringLiteral("Here is what happened. ") + askToSend;
    } else {
        m_heading = title + QStringLiteral(" hit a problem it did not expect");
        m_note = QStringLiteral("You can keep working, but if something looks wrong, close the app and open it again. ")
                 + askToSend;
    }
    m_emailToolTip = QStringLiteral("Write to ") + support + QStringLiteral(", then paste the details");
    m_mailSubject = title + QLatin1Char(' ') + CrashReport::VersionText() + QStringLiteral(" crash");
}

void CrashWindowModel::copyDetails()
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                          : nullptr;
    if (!clipboard)
        return;
    clipboard->setText(m_details, QClipboard::Clipboard);
    SetProperty(m_statusText, QStringLiteral("Copied."), &CrashWindowModel::statusTextChanged);
}

void CrashWindowModel::emailSupport()
{
    QDesktopServices::openUrl(QUrl(Core::TarnwellLinks::SupportMail(m_mailSubject)));
}

void CrashWindowModel::openLogsFolder(QWindow *window)
{
    DetachedTask::Start(LogsFolder::OpenAsync(window));
}

}
