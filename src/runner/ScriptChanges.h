#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Tarnwell::Fanwick {

// Finds the kinds of data- or schema-changing statements that a script uses, as short
// upper-case labels such as "INSERT", "DROP", "EXEC" or "SELECT INTO".
class ScriptChanges
{
public:
    ScriptChanges() = delete;

    // The labels without repeats, in the order in which they were first found; empty
    // when the script changes nothing that these rules see.
    static QStringList Find(QStringView script);

    // The words of a blanked text, left to right, as views into it, matched as
    // Word = "[\p{L}_@#][\p{L}\p{N}_@#$]*" with Unicode classes.
    static QList<QStringView> Words(QStringView masked);

    // Whether the INTO at index belongs to an INSERT, a MERGE or an OUTPUT clause
    // rather than making a SELECT INTO.
    static bool IntoBelongsTo(const QList<QStringView> &words, qsizetype index);
};

}
