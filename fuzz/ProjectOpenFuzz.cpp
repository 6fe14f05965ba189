// Opens arbitrary bytes as a project file, which reads it piece by piece, and reads the
// same bytes as text: both must end alike, with the same project or the same message.
#include "runner/FanwickProject.h"
#include "runner/FanwickProjectException.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <optional>

using Tarnwell::Fanwick::FanwickProject;
using Tarnwell::Fanwick::FanwickProjectException;

namespace {

// Either the project read or the message it was refused with.
struct Outcome {
    std::optional<FanwickProject> project;
    QString refused;
    // Lists compare by identity, so their databases are compared one by one.
    bool operator==(const Outcome &other) const
    {
        if (refused != other.refused || project.has_value() != other.project.has_value())
            return false;
        return !project
            || (project->Path() == other.project->Path() && project->Script() == other.project->Script()
                && project->Options() == other.project->Options()
                && project->List().Name() == other.project->List().Name()
                && project->List().Databases().items() == other.project->List().Databases().items());
    }
};

template <typename Read>
Outcome outcomeOf(Read read)
{
    try {
        return Outcome{read(), {}};
    } catch (const FanwickProjectException &refused) {
        return Outcome{std::nullopt, refused.message()};
    }
}

QCoro::Task<Outcome> openAsync(QString path)
{
    try {
        co_return Outcome{co_await FanwickProject::LoadAsync(std::move(path), std::stop_token()), {}};
    } catch (const FanwickProjectException &refused) {
        co_return Outcome{std::nullopt, refused.message()};
    }
}

}

// Opening the bytes as a file takes the piece-by-piece reader; it must agree with reading
// their text at the same path (a script the file names is looked for in the same folder).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "project_open_fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("project.fanwick.json"));

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            __builtin_trap();
    }
    const Outcome opened = QCoro::waitFor(openAsync(path));
    const Outcome read = outcomeOf([&bytes] { return FanwickProject::Parse(QString::fromUtf8(bytes), path); });
    if (!(opened == read))
        __builtin_trap();
    return 0;
}
