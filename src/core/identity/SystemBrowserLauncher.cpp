#include "core/identity/SystemBrowserLauncher.h"

#include <QDesktopServices>

namespace Tarnwell::Core::Identity {

bool SystemBrowserLauncher::Open(const QUrl &address)
{
    return QDesktopServices::openUrl(address);
}

}
