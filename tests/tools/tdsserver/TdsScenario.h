#pragma once

#include "support/tds/TdsTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QString>

#include <memory>

namespace Tarnwell::Testing {

// A scenario file of tarnwell-tds-server (see README.md beside this file) applied to a
// TdsTestServer.
class TdsScenario
{
public:
    // Reads and checks the file; throws std::runtime_error naming what is wrong.
    static TdsScenario load(const QString &path);
    static TdsScenario parse(const QByteArray &json);

    // Configures the server (not started) as the scenario says.
    void apply(TdsTestServer &server);

    std::uint16_t port() const { return m_port; }
    QString portFile() const { return m_portFile; }
    // The folder of the generated certificates (ca.pem among them), when any were made.
    QString certificateFolder() const;

    struct Data;

private:
    std::shared_ptr<Data> m_data;
    std::uint16_t m_port = 0;
    QString m_portFile;
};

// Parses a scenario value of a column type (README.md) for the scenario and for tests.
TdsValue scenarioValue(const TdsColumn &column, const QByteArray &json);

}
