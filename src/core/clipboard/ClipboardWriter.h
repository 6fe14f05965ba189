#pragma once

#include <QString>

namespace Tarnwell::Core::Clipboard {

// Puts text on the clipboard marked so that clipboard history, cloud clipboard and
// clipboard managers leave it out: what the assistant copies may hold code or secrets.
class ClipboardWriter
{
public:
    ClipboardWriter() = delete;

    // True once the text is on the clipboard; it never returns false: every failure
    // is thrown (a busy clipboard, no clipboard at all, a call off the UI thread).
    static bool SetText(const QString &text);
};

}
