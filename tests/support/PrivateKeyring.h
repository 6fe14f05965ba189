#pragma once

// A keyring of a child's own, for the tests that lock the OS keyring or take it away:
// the child body runs in a session bus of its own with a fresh, unlocked keyring, so it
// may lock it without disturbing other tests.

#include "support/ChildProcess.h"

#include <QString>

namespace Tarnwell::Testing {

// Runs the child body of this executable (TARNWELL_CHILD_BODY) under dbus-run-session
// with a new gnome-keyring-daemon, a home and a runtime folder of its own.
ChildProcess::Result runInPrivateKeyring(const QString &body);

// Locks the session's default keyring, as a person or a screen lock would; true when
// the keyring said it did.
bool lockDefaultKeyring();

}
