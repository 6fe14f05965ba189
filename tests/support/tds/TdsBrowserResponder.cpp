#include "support/tds/TdsBrowserResponder.h"

#include <QHostAddress>
#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <optional>

#include <stdexcept>

namespace Tarnwell::Testing {

struct TdsBrowserState {
    mutable QMutex mutex;
    QString serverName = QStringLiteral("TARNWELLTEST");
    QList<TdsBrowserResponder::Instance> instances;
    QList<QString> requests;
};

namespace {

class BrowserSocket : public QObject
{
public:
    explicit BrowserSocket(std::shared_ptr<TdsBrowserState> state) : m_state(std::move(state))
    {
        m_socket.setParent(this);
        connect(&m_socket, &QUdpSocket::readyRead, this, &BrowserSocket::answer);
    }

    // Why the port could not be taken; nothing when it was.
    std::optional<QString> bind(std::uint16_t port)
    {
        if (m_socket.bind(QHostAddress::LocalHost, port))
            return std::nullopt;
        return m_socket.errorString();
    }

    std::uint16_t port() const { return m_socket.localPort(); }

private:
    void answer()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            const QByteArray data = datagram.data();
            if (data.isEmpty())
                continue;
            const auto kind = std::uint8_t(data[0]);
            if (kind != 0x03 && kind != 0x04)
                continue;
            const QString asked = kind == 0x04 ? QString::fromLatin1(data.mid(1)).section(QChar(0), 0, 0) : QString();
            QByteArray text;
            {
                QMutexLocker lock(&m_state->mutex);
                m_state->requests.append(asked);
                for (const auto &instance : m_state->instances) {
                    if (kind == 0x04 && instance.name.compare(asked, Qt::CaseInsensitive) != 0)
                        continue;
                    text += QStringLiteral("ServerName;%1;InstanceName;%2;IsClustered;No;Version;16.0.1000.6;tcp;%3;;")
                                .arg(m_state->serverName, instance.name)
                                .arg(instance.port)
                                .toLatin1();
                }
            }
            if (text.isEmpty())
                continue;
            QByteArray reply(1, '\x05');
            reply += char(text.size() & 0xFF);
            reply += char(text.size() >> 8);
            reply += text;
            m_socket.writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    }

    std::shared_ptr<TdsBrowserState> m_state;
    QUdpSocket m_socket;
};

}

class TdsBrowserCore
{
public:
    std::shared_ptr<TdsBrowserState> state = std::make_shared<TdsBrowserState>();
    QThread thread;
    BrowserSocket *socket = nullptr;
    std::uint16_t port = 0;
};

TdsBrowserResponder::TdsBrowserResponder() : m_core(std::make_unique<TdsBrowserCore>()) {}

TdsBrowserResponder::~TdsBrowserResponder()
{
    stop();
}

void TdsBrowserResponder::addInstance(const QString &name, std::uint16_t port)
{
    QMutexLocker lock(&m_core->state->mutex);
    m_core->state->instances.append({name, port});
}

void TdsBrowserResponder::setServerName(const QString &name)
{
    QMutexLocker lock(&m_core->state->mutex);
    m_core->state->serverName = name;
}

void TdsBrowserResponder::start(std::uint16_t port)
{
    if (m_core->socket)
        throw std::runtime_error("the browser responder is already running");
    m_core->thread.start();
    auto *socket = new BrowserSocket(m_core->state);
    socket->moveToThread(&m_core->thread);
    std::optional<QString> error;
    QMetaObject::invokeMethod(
        socket, [&] { error = socket->bind(port); m_core->port = socket->port(); }, Qt::BlockingQueuedConnection);
    if (error) {
        QMetaObject::invokeMethod(socket, [socket] { delete socket; }, Qt::BlockingQueuedConnection);
        m_core->thread.quit();
        m_core->thread.wait();
        throw std::runtime_error("the browser responder cannot bind: " + error->toStdString());
    }
    m_core->socket = socket;
}

void TdsBrowserResponder::stop()
{
    if (!m_core->socket)
        return;
    BrowserSocket *socket = m_core->socket;
    QMetaObject::invokeMethod(socket, [socket] { delete socket; }, Qt::BlockingQueuedConnection);
    m_core->socket = nullptr;
    m_core->thread.quit();
    m_core->thread.wait();
}

std::uint16_t TdsBrowserResponder::port() const
{
    return m_core->port;
}

QList<QString> TdsBrowserResponder::requests() const
{
    QMutexLocker lock(&m_core->state->mutex);
    return m_core->state->requests;
}

}
