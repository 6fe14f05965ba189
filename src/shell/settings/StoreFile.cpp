#include "shell/settings/StoreFile.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace Tarnwell::Desktop::Settings {

namespace {

std::filesystem::path NativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString ReasonText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// Writes and closes the temporary file; flushed to the disk, so the move below never
// puts an empty file in place of a good one after a power cut.
void WriteTemporary(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Core::IOException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        throw Core::IOException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

}

void StoreFile::Write(const QString &path, const QString &text)
{
    const QString folder = QFileInfo(path).path();
    if (!folder.isEmpty() && folder != QLatin1StringView(".") && !QDir().mkpath(folder))
        throw Core::IOException(QStringLiteral("Could not create the folder %1.").arg(folder));

    const QString temporary =
        path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        WriteTemporary(temporary, text.toUtf8());
        std::error_code error;
        std::filesystem::rename(NativePath(temporary), NativePath(path), error);
        if (error)
            throw Core::IOException(QStringLiteral("Could not write %1: %2").arg(path, ReasonText(error)));
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

void StoreFile::KeepDamaged(const QString &path)
{
    // A failed copy (no room, a folder in the way) only costs the copy.
    std::error_code error;
    std::filesystem::copy_file(NativePath(path), NativePath(path + QStringLiteral(".damaged")),
                               std::filesystem::copy_options::overwrite_existing, error);
}

}
