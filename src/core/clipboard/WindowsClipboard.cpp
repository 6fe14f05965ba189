#include "core/clipboard/WindowsClipboard.h"

#if defined(Q_OS_WIN)

#include "core/clipboard/WindowsErrorException.h"

#include <QScopeGuard>

#include <windows.h>

#include <cstring>

namespace Tarnwell::Core::Clipboard {

namespace {

constexpr int OpenAttempts = 10;
constexpr DWORD OpenPauseMilliseconds = 50;
constexpr const wchar_t *ExcludeClipboardContentFromMonitorProcessing = L"ExcludeClipboardContentFromMonitorProcessing";

// One thin wrapper per Win32 function; each hands back the calling thread's error code
// of its own call, before anything else can overwrite it.
BOOL openClipboard(HWND owner, DWORD &error)
{
    const BOOL opened = ::OpenClipboard(owner);
    error = opened ? ERROR_SUCCESS : ::GetLastError();
    return opened;
}

BOOL closeClipboard(DWORD &error)
{
    const BOOL closed = ::CloseClipboard();
    error = closed ? ERROR_SUCCESS : ::GetLastError();
    return closed;
}

BOOL emptyClipboard(DWORD &error)
{
    const BOOL emptied = ::EmptyClipboard();
    error = emptied ? ERROR_SUCCESS : ::GetLastError();
    return emptied;
}

HANDLE setClipboardData(UINT format, HANDLE data, DWORD &error)
{
    const HANDLE placed = ::SetClipboardData(format, data);
    error = placed ? ERROR_SUCCESS : ::GetLastError();
    return placed;
}

UINT registerClipboardFormatW(const wchar_t *name, DWORD &error)
{
    const UINT format = ::RegisterClipboardFormatW(name);
    error = format ? ERROR_SUCCESS : ::GetLastError();
    return format;
}

HGLOBAL globalAlloc(UINT flags, SIZE_T bytes, DWORD &error)
{
    const HGLOBAL block = ::GlobalAlloc(flags, bytes);
    error = block ? ERROR_SUCCESS : ::GetLastError();
    return block;
}

void *globalLock(HGLOBAL block, DWORD &error)
{
    void *const pointer = ::GlobalLock(block);
    error = pointer ? ERROR_SUCCESS : ::GetLastError();
    return pointer;
}

BOOL globalUnlock(HGLOBAL block, DWORD &error)
{
    ::SetLastError(ERROR_SUCCESS);
    const BOOL stillLocked = ::GlobalUnlock(block);
    error = ::GetLastError();
    return stillLocked;
}

HGLOBAL globalFree(HGLOBAL block, DWORD &error)
{
    const HGLOBAL left = ::GlobalFree(block);
    error = left ? ::GetLastError() : ERROR_SUCCESS;
    return left;
}

}

void WindowsClipboard::SetText(const QString &text)
{
    Open();
    const auto close = qScopeGuard([] {
        DWORD ignored = 0;
        closeClipboard(ignored);
    });
    DWORD ignored = 0;
    emptyClipboard(ignored);
    SetUnicodeText(text);
    ExcludeFromHistory();
}

void WindowsClipboard::Open()
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        if (openClipboard(nullptr, error))
            return;
        // Also after the last attempt, so a busy clipboard costs about half a second in all.
        ::Sleep(OpenPauseMilliseconds);
    }
    throw WindowsErrorException(error, QStringLiteral("The clipboard is in use by another application."));
}

void WindowsClipboard::SetUnicodeText(const QString &text)
{
    // The code units go straight from the caller's string into the clipboard's block:
    // no copy of the text is made that would have to be wiped afterwards.
    const SIZE_T units = SIZE_T(text.size());
    DWORD error = ERROR_SUCCESS;
    DWORD ignored = ERROR_SUCCESS;
    const HGLOBAL block = globalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(wchar_t), error);
    if (!block)
        throw WindowsErrorException(error, QStringLiteral("Could not allocate memory for the clipboard."));
    auto *target = static_cast<wchar_t *>(globalLock(block, error));
    if (!target) {
        globalFree(block, ignored);
        throw WindowsErrorException(error, QStringLiteral("Could not lock clipboard memory."));
    }
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::memcpy(target, text.utf16(), units * sizeof(wchar_t));
    target[units] = L'\0';
    globalUnlock(block, ignored);
    if (!setClipboardData(CF_UNICODETEXT, block, error)) {
        globalFree(block, ignored);
        throw WindowsErrorException(error, QStringLiteral("Could not set the clipboard text."));
    }
    // The block belongs to the clipboard now.
}

void WindowsClipboard::ExcludeFromHistory()
{
    DWORD ignored = ERROR_SUCCESS;
    const UINT format = registerClipboardFormatW(ExcludeClipboardContentFromMonitorProcessing, ignored);
    if (format == 0)
        return;
    // Its presence is the signal; the content does not matter.
    const HGLOBAL marker = globalAlloc(GMEM_MOVEABLE, 1, ignored);
    if (!marker)
        return;
    if (!setClipboardData(format, marker, ignored))
        globalFree(marker, ignored);
}

}

#endif
