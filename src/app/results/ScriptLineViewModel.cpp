#include "app/results/ScriptLineViewModel.h"

#include "app/highlighting/SqlTokens.h"

namespace Tarnwell::Fanwick::Desktop::Results {

QList<ScriptLineViewModel> ScriptLineViewModel::Lines(const QString &text, const QSet<std::int32_t> &errorLines)
{
    const QList<Highlighting::SqlLine> lines = Highlighting::SqlTokens::Lines(text);
    QList<ScriptLineViewModel> numbered;
    numbered.reserve(lines.size());
    std::int32_t number = 0;
    for (const Highlighting::SqlLine &line : lines) {
        ++number;
        numbered.append(ScriptLineViewModel{number, line, errorLines.contains(number)});
    }
    return numbered;
}

QSet<std::int32_t> ScriptLineViewModel::ErrorLines(const RunResult &result)
{
    QSet<std::int32_t> lines;
    for (const DatabaseRun &run : result.Databases()) {
        for (const RunMessage &message : run.Messages()) {
            if (message.IsError() && message.Line())
                lines.insert(*message.Line());
        }
    }
    return lines;
}

}
