#pragma once

#include "core/identity/IBrowserLauncher.h"

namespace Tarnwell::Core::Identity {

// The operating system's launcher: the user's default browser.
class SystemBrowserLauncher final : public IBrowserLauncher
{
public:
    bool Open(const QUrl &address) override;
};

}
