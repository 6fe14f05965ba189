#pragma once

#include <QUrl>

namespace Tarnwell::Core::Identity {

// Opens an address in the user's browser for the interactive sign-in. The program uses
// the system's launcher (SystemBrowserLauncher); tests script one that plays the user.
class IBrowserLauncher
{
public:
    virtual ~IBrowserLauncher() = default;

    // Starts opening the address and returns at once; false when no browser could be
    // started. Called on the thread that runs the sign-in.
    virtual bool Open(const QUrl &address) = 0;

protected:
    IBrowserLauncher() = default;
    IBrowserLauncher(const IBrowserLauncher &) = default;
    IBrowserLauncher &operator=(const IBrowserLauncher &) = default;
};

}
