#pragma once

#include "runner/ScriptBatch.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace Tarnwell::Fanwick {

// Splits a script into batches at GO lines, looking for them only after comments and
// quoted text have been blanked out.
class ScriptSplitter
{
public:
    ScriptSplitter() = delete;

    // One line of a text: where it starts and how long it is, without its line feed and
    // without a carriage return right before that line feed.
    struct LineSpan {
        qsizetype Start = 0;
        qsizetype Length = 0;
        friend bool operator==(const LineSpan &, const LineSpan &) = default;
    };

    // The script's batches in script order; empty when the script has no code.
    static QList<ScriptBatch> Split(QStringView script);

    // What Split finds, handed out batch by batch as views into the script rather than
    // copies: the batch's text, its first line and its repeat count.
    using BatchVisitor = std::function<void(QStringView text, qint32 line, qint32 repeat)>;
    static void Walk(QStringView script, const BatchVisitor &visit);

    // The lines of a text, split at line feeds; the text after the last line feed is
    // always a line, and the empty text has one empty line.
    static QList<LineSpan> Lines(QStringView text);

    // Whether one blanked line is a GO line, matched as
    // GoLine = "^\s*GO(?:\s+(?<count>\d+))?\s*$" (ignoring case, Unicode classes);
    // gives the count as written, or 1 when there is none or it cannot be read.
    static std::optional<qint32> GoLine(QStringView line) noexcept;
};

}
