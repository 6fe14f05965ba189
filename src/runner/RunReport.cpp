#include "runner/RunReport.h"

#include "runner/NumberText.h"

#include <QStringView>

namespace Tarnwell::Fanwick {

namespace {

QString batchesText(const DatabaseRun &run)
{
    return RunReport::Count(run.BatchesRun(), QStringLiteral("batch"), QStringLiteral("batches"));
}

QString rolledBackText(const DatabaseRun &run)
{
    return run.RolledBack() ? QStringLiteral(", rolled back") : QString();
}

}

QString RunReport::Outcome(const DatabaseRun &run)
{
    switch (run.State()) {
    case RunState::Succeeded:
        return QStringLiteral("succeeded in ") + Seconds(run.Milliseconds()) + QStringLiteral(", ") + batchesText(run)
            + QStringLiteral(", ") + Count(run.RowsAffected(), QStringLiteral("row"), QStringLiteral("rows"))
            + QStringLiteral(" changed");
    case RunState::Failed:
        return QStringLiteral("failed after ") + batchesText(run) + QStringLiteral(" in ") + Seconds(run.Milliseconds())
            + rolledBackText(run);
    case RunState::Stopped:
        return QStringLiteral("stopped after ") + batchesText(run) + QStringLiteral(" in ")
            + Seconds(run.Milliseconds()) + rolledBackText(run);
    case RunState::NotRun:
        break;
    }
    return QStringLiteral("not run");
}

QString RunReport::Message(const RunMessage &message)
{
    QString flat;
    // Splitting at "\n" alone also splits "\r\n": trimming drops the "\r".
    for (QStringView piece : QStringView(message.Text()).split(u'\n')) {
        piece = piece.trimmed();
        if (piece.isEmpty())
            continue;
        if (!flat.isEmpty())
            flat += QLatin1Char(' ');
        flat += piece;
    }
    if (!message.IsError())
        return flat;

    QString text = QStringLiteral("Error");
    if (message.Line())
        text += QStringLiteral(" at line ") + QString::number(*message.Line());
    if (message.Number())
        text += QStringLiteral(" (") + QString::number(*message.Number()) + QLatin1Char(')');
    return text + QStringLiteral(": ") + flat;
}

QString RunReport::Summary(const RunResult &result)
{
    std::int64_t stopped = 0;
    std::int64_t notRun = 0;
    for (const DatabaseRun &run : result.Databases()) {
        if (run.State() == RunState::Stopped)
            ++stopped;
        else if (run.State() == RunState::NotRun)
            ++notRun;
    }
    const struct {
        std::int64_t count;
        const char *what;
    } parts[] = {
        {result.Succeeded(), " succeeded"},
        {result.Failed(), " failed"},
        {stopped, " stopped"},
        {notRun, " not run"},
    };
    QStringList shown;
    for (const auto &part : parts) {
        if (part.count >= 1)
            shown << Detail::UserGrouped(part.count) + QLatin1String(part.what);
    }
    const auto databases = static_cast<std::int64_t>(result.Databases().size());
    return QStringLiteral("Ran on ") + Detail::UserGrouped(databases - notRun) + QStringLiteral(" of ")
        + Count(databases, QStringLiteral("database"), QStringLiteral("databases")) + QStringLiteral(": ")
        + shown.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString RunReport::Question(const QStringList &labels, std::int32_t databases)
{
    QString list;
    if (labels.size() >= 2)
        list = labels.first(labels.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + labels.last();
    else if (labels.size() == 1)
        list = labels.first();
    return QStringLiteral("This script may change data or objects in ")
        + Count(databases, QStringLiteral("database"), QStringLiteral("databases")) + QStringLiteral(": it uses ")
        + list + QLatin1Char('.');
}

QString RunReport::Count(std::int64_t count, const QString &singular, const QString &plural)
{
    return Detail::InvariantGrouped(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString RunReport::Seconds(std::int64_t milliseconds)
{
    // Whole tenths from exact milliseconds: a half (150 ms) rounds away from zero, which
    // dividing as a binary floating-point number would not do reliably.
    const bool negative = milliseconds < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(milliseconds) : static_cast<std::uint64_t>(milliseconds);
    const std::uint64_t tenths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    QString text;
    if (negative && tenths != 0)
        text += QLatin1Char('-');
    text += QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) + QStringLiteral(" s");
    return text;
}

}
