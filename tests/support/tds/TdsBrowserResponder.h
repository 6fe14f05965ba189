#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Tarnwell::Testing {

class TdsBrowserCore;

// A SQL Server Browser stand-in for tests: answers CLNT_UCAST_INST (0x04, one instance by
// name) and CLNT_UCAST_EX (0x03, every instance) on 127.0.0.1 over UDP with SVR_RESP
// (0x05, length, "ServerName;...;InstanceName;...;IsClustered;No;Version;...;tcp;PORT;;").
// An unknown instance gets no answer, as with the real service. Runs in its own thread;
// every method is thread-safe.
class TdsBrowserResponder
{
public:
    struct Instance {
        QString name;
        std::uint16_t port = 0;
    };

    TdsBrowserResponder();
    ~TdsBrowserResponder();
    TdsBrowserResponder(const TdsBrowserResponder &) = delete;
    TdsBrowserResponder &operator=(const TdsBrowserResponder &) = delete;

    void addInstance(const QString &name, std::uint16_t port);
    void setServerName(const QString &name);
    // Port 0 picks a free one. Throws std::runtime_error when it cannot bind.
    void start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const;
    // The instance names asked for, in order ("" for CLNT_UCAST_EX).
    QList<QString> requests() const;

private:
    std::unique_ptr<TdsBrowserCore> m_core;
};

}
