#include "core/TarnwellPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace Tarnwell::Core {

namespace {
constexpr auto FolderName = "Tarnwell";

QString localDataFolder()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // The XDG rule: an unset, empty or relative $XDG_DATA_HOME means ~/.local/share.
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
#else
    // The local (not roaming) per-user folder: %LOCALAPPDATA% on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}
}

QString TarnwellPaths::AppDataFolder()
{
    return QDir::toNativeSeparators(QDir(localDataFolder()).filePath(QLatin1StringView(FolderName)));
}

}
