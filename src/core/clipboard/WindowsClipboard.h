#pragma once

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <QString>

namespace Tarnwell::Core::Clipboard {

// The Win32 clipboard, used directly rather than through the toolkit, so the text can
// carry the format that keeps it out of clipboard history and the cloud clipboard.
// Failures are thrown as WindowsErrorException with the failed call's error code.
class WindowsClipboard
{
public:
    WindowsClipboard() = delete;

    // Opens the clipboard (retrying while another program holds it), empties it, puts
    // the text on it with the exclusion marker, and closes it again whatever happens.
    static void SetText(const QString &text);

private:
    static void Open();
    static void SetUnicodeText(const QString &text);
    // Best effort: the text stays on the clipboard when the marker cannot be added.
    static void ExcludeFromHistory();
};

}

#endif
