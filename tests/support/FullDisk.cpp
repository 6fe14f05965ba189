#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Tarnwell::Testing {

namespace {

constexpr auto FillerName = ".filler";

bool limitAsked()
{
    return qgetenv("TARNWELL_TEST_FULL_DISK") == "limit";
}

}

FullDisk::FullDisk()
{
    if (!m_dir.isValid() || limitAsked())
        return;
    const QByteArray where = QFile::encodeName(m_dir.path());
    m_mounted = ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
}

FullDisk::~FullDisk()
{
    lift();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString FullDisk::filePath(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void FullDisk::fill()
{
    if (m_mounted) {
        const QByteArray filler = QFile::encodeName(filePath(QString::fromLatin1(FillerName)));
        const int descriptor = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return;
        // Pages while they fit, then single bytes for the last partial page.
        const QByteArray page(4096, 'x');
        while (::write(descriptor, page.constData(), std::size_t(page.size())) > 0) {
        }
        while (::write(descriptor, "x", 1) > 0) {
        }
        ::close(descriptor);
        return;
    }
    qint64 largest = 0;
    for (const QFileInfo &file : QDir(m_dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
        largest = std::max(largest, file.size());
    ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
    struct rlimit cap = m_oldLimit;
    cap.rlim_cur = rlim_t(largest);
    // A write past the cap raises SIGXFSZ, which would end the test; ignored, the write
    // fails with EFBIG instead.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_capped = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
}

void FullDisk::lift()
{
    if (!m_capped)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
    std::signal(SIGXFSZ, m_oldHandler);
    m_capped = false;
}

QString FullDisk::reason() const
{
    return QString::fromStdString(std::generic_category().message(m_mounted ? ENOSPC : EFBIG));
}

QStringList FullDisk::files() const
{
    QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(QString::fromLatin1(FillerName));
    return names;
}

}
