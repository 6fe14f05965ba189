// tarnwell-tds-server: the loopback TDS test server as a program, for checks with other
// clients. Usage: tarnwell-tds-server SCENARIO.json
// Prints "listening 127.0.0.1 PORT" once it listens and runs until it is stopped.

#include "TdsScenario.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>

using namespace Tarnwell::Testing;

namespace {
void quitOnSignal(int)
{
    QCoreApplication::quit();
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2 || arguments[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: tarnwell-tds-server SCENARIO.json\n");
        return 2;
    }
    try {
        TdsScenario scenario = TdsScenario::load(arguments[1]);
        TdsTestServer server;
        scenario.apply(server);
        server.start(scenario.port());
        if (!scenario.portFile().isEmpty()) {
            QFile file(scenario.portFile());
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(server.port()) + '\n') < 0)
                throw std::runtime_error("cannot write the port file");
        }
        std::printf("listening %s %u\n", qPrintable(server.host()), unsigned(server.port()));
        if (!scenario.certificateFolder().isEmpty())
            std::printf("certificates %s\n", qPrintable(scenario.certificateFolder()));
        std::fflush(stdout);
        std::signal(SIGTERM, quitOnSignal);
        std::signal(SIGINT, quitOnSignal);
        const int code = app.exec();
        const auto errors = server.protocolErrors() + server.tlsErrors();
        for (const QString &error : errors)
            std::fprintf(stderr, "%s\n", qPrintable(error));
        return code;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarnwell-tds-server: %s\n", error.what());
        return 1;
    }
}
