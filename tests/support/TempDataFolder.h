#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace Tarnwell::Testing {

// A fresh per-user data folder for one test: points XDG_DATA_HOME (and HOME) at a
// temporary directory for as long as it lives, then puts the old values back.
class TempDataFolder
{
public:
    TempDataFolder();
    ~TempDataFolder();

    bool isValid() const { return m_dir.isValid(); }
    // The temporary root (XDG_DATA_HOME).
    QString root() const { return m_dir.path(); }
    // Where the program keeps its own files: root()/Tarnwell.
    QString appDataFolder() const;
    QString filePath(const QString &name) const;

private:
    Q_DISABLE_COPY(TempDataFolder)

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};

}
