#pragma once

#include <QString>

namespace Tarnwell::Desktop::Settings {

// The shell's atomic file writer and keeper of damaged files, for desktop.json, the
// tool's saved-lists file and the assistant panel's width file.
class StoreFile
{
public:
    StoreFile() = delete;

    // Writes the text as UTF-8 without a byte-order mark through a temporary file beside
    // the target ("<path>.<32 hex digits>.tmp") that is then moved over it, so the target
    // is either the old file or the complete new one. Creates the folder when missing.
    // Throws Core::IOException; the temporary file is gone either way.
    static void Write(const QString &path, const QString &text);

    // Copies a file that failed to parse to "<path>.damaged", replacing an older copy.
    // A copy that fails is given up quietly; the file itself is never touched.
    static void KeepDamaged(const QString &path);
};

}
