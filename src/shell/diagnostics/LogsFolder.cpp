#include "shell/diagnostics/LogsFolder.h"

#include "core/TarnwellPaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace Tarnwell::Desktop::Diagnostics {

QString LogsFolder::Path()
{
    return QDir(Core::TarnwellPaths::AppDataFolder()).filePath(QStringLiteral("logs"));
}

QCoro::Task<void> LogsFolder::OpenAsync(QWindow *window)
{
    if (!window)
        co_return;
    const QString folder = Path();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    co_return;
}

}
