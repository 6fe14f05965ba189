#include "ProgramWindow.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace Tarnwell::Testing {

XServer::XServer()
{
    // -displayfd picks a free display and writes its number once the server listens.
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1400x1000x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray number;
    QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        number += m_process.readAllStandardOutput();
    }
    if (number.contains('\n'))
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

XServer::~XServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

XWindows::XWindows(const QString &display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Top-level windows are the root's children: their mapping reaches us as MapNotify.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

XWindows::~XWindows()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XWindows::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

std::uint32_t XWindows::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

QString XWindows::titleOf(std::uint32_t window)
{
    const std::uint32_t netName = atom("_NET_WM_NAME");
    const std::uint32_t utf8 = atom("UTF8_STRING");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, netName, utf8, 0, 1024), nullptr);
    QString title;
    if (reply && xcb_get_property_value_length(reply) > 0)
        title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

std::uint32_t XWindows::waitForShown(const QString &title, std::chrono::milliseconds timeout)
{
    if (!isConnected())
        return 0;
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            std::uint32_t mapped = 0;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                mapped = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            std::free(event);
            if (mapped && titleOf(mapped) == title)
                return mapped;
        }
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 100))));
        if (xcb_connection_has_error(m_connection))
            return 0;
    }
    return 0;
}

void XWindows::requestClose(std::uint32_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With no event mask the event goes to the client that made the window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

ProgramRun::ProgramRun(const QString &display, const QString &dataRoot, const QStringList &wrapper)
{
    m_process.setProcessEnvironment(environment(display, dataRoot));
    QStringList command = wrapper;
    command << programPath();
    m_process.setProgram(command.takeFirst());
    m_process.setArguments(command);
}

bool ProgramRun::start()
{
    m_process.start();
    return m_process.waitForStarted(10000);
}

bool ProgramRun::waitForExit(std::chrono::milliseconds timeout)
{
    return m_process.waitForFinished(static_cast<int>(timeout.count()));
}

QString ProgramRun::programPath()
{
    return QStringLiteral(TARNWELL_PROGRAM);
}

QProcessEnvironment ProgramRun::environment(const QString &display, const QString &dataRoot)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A real X server, not the offscreen platform the tests run under.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("TARNWELL_DIAGNOSTICS"));
    // libxkbcommon-x11 hands strndup buffers that are not terminated, which the strict
    // string checks stop at before the first window; and a graphics library unloaded
    // before exit leaves an allocation the leak check can neither name nor suppress. The
    // composition's own leaks are checked in the test's process instead.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QString(sanitizer)
                               .replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"))
                               .replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataRoot);
    // Every message with its level, so a warning is told from other output.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    return environment;
}

}
