#include "support/TempDataFolder.h"

#include <QDir>

namespace Tarnwell::Testing {

TempDataFolder::TempDataFolder()
{
    m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

TempDataFolder::~TempDataFolder()
{
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TempDataFolder::appDataFolder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Tarnwell"));
}

QString TempDataFolder::filePath(const QString &name) const
{
    return QDir(appDataFolder()).filePath(name);
}

}
