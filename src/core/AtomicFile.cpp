#include "core/AtomicFile.h"

#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarnwell::Core {

namespace {

constexpr mode_t NewFileMode = 0666; // less the process's umask, as for any new file
constexpr int NameAttempts = 16;

[[noreturn]] void fail(int error, const QString &pattern, const QString &path)
{
    QString reason = QString::fromStdString(std::generic_category().message(error));
    while (reason.endsWith(u'.'))
        reason.chop(1);
    if (reason.isEmpty())
        reason = QStringLiteral("error %1").arg(error);
    const QString message = pattern.arg(path, reason);
    if (error == EACCES || error == EPERM)
        throw AccessDeniedException(message);
    throw IOException(message);
}

// Closes the descriptor and removes the temporary file unless it was renamed; keeps
// errno as the failure left it, so the reason given is the first one.
class Temporary
{
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary()
    {
        const int saved = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        if (!name.isEmpty() && !renamed)
            ::unlink(name.constData());
        errno = saved;
    }

    QByteArray name;
    int descriptor = -1;
    bool renamed = false;
};

bool writeAll(int descriptor, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The file a path names: the one a link points to, so the link itself stays.
QString realTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

}

void AtomicFile::Write(const QString &path, QByteArrayView bytes, const QString &message)
{
    const QString target = realTarget(path);
    const QByteArray targetName = QFile::encodeName(target);

    struct stat existing {};
    const bool replacing = ::stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode);

    Temporary temporary;
    for (int attempt = 0; attempt < NameAttempts && temporary.descriptor < 0; ++attempt) {
        temporary.name = targetName + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        temporary.descriptor =
            ::open(temporary.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode);
        if (temporary.descriptor < 0 && errno != EEXIST) {
            const int error = errno;
            temporary.name.clear(); // nothing was made under it
            fail(error, message, path);
        }
    }
    if (temporary.descriptor < 0) {
        temporary.name.clear();
        fail(EEXIST, message, path);
    }

    if (replacing) {
        // The owner first: changing it may clear set-id bits that the mode then restores.
        // Only a privileged process may give a file away; anyone else keeps the new file
        // as its own, which is what writing in place would have given them too.
        if (::fchown(temporary.descriptor, existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
            fail(errno, message, path);
        if (::fchmod(temporary.descriptor, existing.st_mode & 07777) != 0)
            fail(errno, message, path);
    }
    // Flushed before the rename, so a power cut never leaves an empty file in place of
    // a good one.
    if (!writeAll(temporary.descriptor, bytes) || ::fsync(temporary.descriptor) != 0)
        fail(errno, message, path);
    const int descriptor = temporary.descriptor;
    temporary.descriptor = -1;
    if (::close(descriptor) != 0)
        fail(errno, message, path);
    if (::rename(temporary.name.constData(), targetName.constData()) != 0)
        fail(errno, message, path);
    temporary.renamed = true;

    // The rename itself reaches the disk with the folder; a failure here changes nothing
    // for the reader, so it is not reported.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

}
