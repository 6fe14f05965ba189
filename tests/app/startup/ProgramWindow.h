#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace Tarnwell::Testing {

// A private X server for one test or benchmark: Xvfb on a display number it picks
// itself, stopped when this goes.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    // Such as ":12".
    const QString &display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// The top-level windows of an X server seen from outside the program, as a window
// manager sees them: which are shown, and asking one to close.
class XWindows
{
public:
    explicit XWindows(const QString &display);
    ~XWindows();
    XWindows(const XWindows &) = delete;
    XWindows &operator=(const XWindows &) = delete;

    bool isConnected() const;
    // Waits until a top-level window with this title is shown (mapped) after this object
    // was made; the window, or 0 when none was shown in time.
    std::uint32_t waitForShown(const QString &title, std::chrono::milliseconds timeout);
    // What the window manager's close button does: WM_DELETE_WINDOW.
    void requestClose(std::uint32_t window);

private:
    QString titleOf(std::uint32_t window);
    std::uint32_t atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
};

// The built program started the way a person starts it, on the given X server with its
// own data folder, through a wrapper command when one is given (such as the script that
// makes a private D-Bus session with its own keyring and home).
class ProgramRun
{
public:
    ProgramRun(const QString &display, const QString &dataRoot, const QStringList &wrapper = {});

    QProcess &process() { return m_process; }
    // Starts the program; false when it could not be started.
    bool start();
    // Waits for the exit; false on time-out.
    bool waitForExit(std::chrono::milliseconds timeout);
    QByteArray errorOutput() { return m_process.readAllStandardError(); }

    // The program's path, from the build.
    static QString programPath();
    static QProcessEnvironment environment(const QString &display, const QString &dataRoot);

private:
    QProcess m_process;
};

}
