// Reads arbitrary bytes as a project file. Whatever the bytes, reading ends either with a
// project or with a FanwickProjectException; anything else escaping, a crash, a hang or a
// sanitizer report is a fault. A project that was read must also write and read back.
#include "runner/FanwickProject.h"
#include "runner/FanwickProjectException.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

using Tarnwell::Fanwick::FanwickProject;
using Tarnwell::Fanwick::FanwickProjectException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A folder that holds no scripts, so relative script names are never found.
    static const QString path = QStringLiteral("/nonexistent-fanwick-fuzz/project.fanwick.json");
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    std::optional<FanwickProject> project;
    try {
        project.emplace(FanwickProject::Parse(text, path));
    } catch (const FanwickProjectException &) {
        return 0;
    }

    try {
        const QString written = FanwickProject::ToJson(path, project->List(), project->Script(), project->Options());
        const FanwickProject again = FanwickProject::Parse(written, path);
        if (again.Options() != project->Options() || again.Script() != project->Script()
            || again.List().Name() != project->List().Name()
            || again.List().Databases().items() != project->List().Databases().items())
            __builtin_trap();
    } catch (const FanwickProjectException &) {
        // What was read must read back once written.
        __builtin_trap();
    }
    return 0;
}
