#pragma once

#include "app/highlighting/SqlLine.h"
#include "runner/RunResult.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Tarnwell::Fanwick::Desktop::Results {

// One numbered line of the script viewer: the number from 1, the highlighted line and
// whether an error of the last shown run names this line.
struct ScriptLineViewModel
{
    Q_GADGET
    Q_PROPERTY(int number MEMBER Number CONSTANT)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Highlighting::SqlLine line MEMBER Line CONSTANT)
    Q_PROPERTY(bool isError MEMBER IsError CONSTANT)

public:
    std::int32_t Number = 0;
    Highlighting::SqlLine Line;
    bool IsError = false;

    friend bool operator==(const ScriptLineViewModel &, const ScriptLineViewModel &) = default;

    // The script's lines, highlighted, numbered from 1, with the lines that errorLines
    // names marked.
    static QList<ScriptLineViewModel> Lines(const QString &text, const QSet<std::int32_t> &errorLines = {});

    // The distinct script lines that the errors of a run name: every message of every
    // database that is an error and knows its line.
    static QSet<std::int32_t> ErrorLines(const RunResult &result);
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Results::ScriptLineViewModel)
