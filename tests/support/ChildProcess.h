#pragma once

#include <QProcessEnvironment>
#include <QtGlobal>
#include <QString>

#include <functional>
#include <optional>

namespace Tarnwell::Testing {

// Runs a piece of a test in a fresh process of the same test executable, for state
// that is process-wide (a log's first use, environment read once at start).
//
//   TARNWELL_CHILD_BODY(logTurnsOnFromEnvironment) { ...; return 0; }
//   auto result = ChildProcess::run("logTurnsOnFromEnvironment", env);
//   QCOMPARE(result.exitCode, 0);
class ChildProcess
{
public:
    struct Result {
        int exitCode = -1;
        bool crashed = false;
        QByteArray output;      // standard output
        QByteArray errorOutput; // standard error
    };

    using Body = std::function<int(int argc, char **argv)>;

    static bool registerBody(const char *name, Body body);
    static Result run(const QString &name, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 60000);
    // Called first thing in main(): the exit code of the child body when this process is a child.
    static std::optional<int> runIfChild(int argc, char **argv);
};

}

#define TARNWELL_CHILD_BODY(name)                                                                            \
    static int tarnwellChild_##name(int argc, char **argv);                                                  \
    [[maybe_unused]] static const bool tarnwellChildRegistered_##name =                                      \
        Tarnwell::Testing::ChildProcess::registerBody(#name, tarnwellChild_##name);                          \
    static int tarnwellChild_##name([[maybe_unused]] int argc, [[maybe_unused]] char **argv)

// Child bodies report the first broken expectation on standard error and exit with 1.
#define CHILD_CHECK(condition)                                                                                         \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            qWarning("child check failed at line %d: %s", __LINE__, #condition);                                      \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (false)
