#pragma once

#include <QString>

namespace Tarnwell::Core {

// Where the program keeps its own files: settings, the remembered account, the secret
// store, saved lists, the assistant's files and the `logs` folder.
class TarnwellPaths
{
public:
    TarnwellPaths() = delete;

    // The per-user local application-data folder joined with "Tarnwell" (on Linux
    // $XDG_DATA_HOME, else ~/.local/share). Worked out on every call, so a changed
    // environment is followed; not created here: whoever writes creates what it needs.
    static QString AppDataFolder();
};

}
