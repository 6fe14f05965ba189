#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <map>
#include <string>

namespace Tarnwell::Testing {

namespace {
constexpr const char *ChildVariable = "TARNWELL_TEST_CHILD";

std::map<std::string, ChildProcess::Body> &bodies()
{
    static std::map<std::string, ChildProcess::Body> all;
    return all;
}
}

bool ChildProcess::registerBody(const char *name, Body body)
{
    bodies()[name] = std::move(body);
    return true;
}

std::optional<int> ChildProcess::runIfChild(int argc, char **argv)
{
    const char *name = std::getenv(ChildVariable);
    if (!name || !*name)
        return std::nullopt;
    auto found = bodies().find(name);
    if (found == bodies().end())
        return 99;
    return found->second(argc, argv);
}

ChildProcess::Result ChildProcess::run(const QString &name, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment env = environment;
    env.insert(QString::fromLatin1(ChildVariable), name);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), {});
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    result.crashed = result.crashed || process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    return result;
}

}
