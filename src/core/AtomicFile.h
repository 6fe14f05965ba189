#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Tarnwell::Core {

// Replaces a whole file so that a reader, or the next start after a crash or a full
// disk, finds either the old file or the complete new one, never a part of either.
class AtomicFile
{
public:
    AtomicFile() = delete;

    // Writes the bytes to a new temporary file beside the target ("<name>.<hex>.tmp"),
    // flushes it to the disk and renames it over the target. A replaced file keeps its
    // permissions (and its owner where the process may set it); a link is followed, so
    // the file it points to is replaced and the link stays. The target's folder must
    // exist.
    //
    // On failure the target is as it was, no temporary file is left, and the error is
    // thrown as AccessDeniedException (no permission) or IOException otherwise, with the
    // message made from `message`: "%1" stands for the path and "%2" for the system's
    // reason without a full stop, such as "No space left on device".
    static void Write(const QString &path, QByteArrayView bytes, const QString &message);
};

}
