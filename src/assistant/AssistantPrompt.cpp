#include "assistant/AssistantPrompt.h"

#include "core/diagnostics/SecretScrubber.h"

#include <QList>

#include <algorithm>

namespace Tarnwell::Assistant {

namespace {

using Tarnwell::Core::Diagnostics::SecretScrubber;

constexpr QStringView LineEnd = u"\r\n";

bool IsBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

std::optional<QString> Scrubbed(const std::optional<QString> &text)
{
    if (IsBlank(text))
        return std::nullopt;
    return SecretScrubber::Scrub(*text);
}

struct Section
{
    QStringView Label;
    QString Value;

    // What it would take written whole: the label, ":", LF, the value and LF.
    qsizetype Size() const { return Label.size() + Value.size() + 3; }
};

}

AssistantContext AssistantPrompt::Scrub(const AssistantContext &context)
{
    AssistantContext c;
    c.Tool = SecretScrubber::Scrub(context.Tool.value_or(QString()));
    c.Platform = Scrubbed(context.Platform);
    c.Dialect = Scrubbed(context.Dialect);
    c.SignedInAs = Scrubbed(context.SignedInAs);
    c.Server = Scrubbed(context.Server);
    c.Database = Scrubbed(context.Database);
    c.Target = Scrubbed(context.Target);
    c.Selection = Scrubbed(context.Selection);
    c.Objects = Scrubbed(context.Objects);
    c.Differences = Scrubbed(context.Differences);
    c.Statistics = Scrubbed(context.Statistics);
    c.Rules = Scrubbed(context.Rules);
    c.Output = Scrubbed(context.Output);
    return c;
}

void AssistantPrompt::Line(QString &builder, QStringView label, const std::optional<QString> &value)
{
    if (IsBlank(value))
        return;
    builder += label;
    builder += u": ";
    builder += value->trimmed();
    builder += LineEnd;
}

QString AssistantPrompt::Fit(const QString &text, std::int32_t room)
{
    if (text.size() <= room)
        return text;
    const qsizetype cut = std::min<qsizetype>(std::max<qsizetype>(0, qsizetype(room) - 136), text.size() - 1);
    const qsizetype lastLf = text.lastIndexOf(u'\n', cut);
    QString kept;
    if (lastLf > 0) {
        kept = text.left(lastLf);
        kept += u'\n';
    }
    kept += TrimNote;
    return kept;
}

QString AssistantPrompt::ContextBlock(const AssistantContext &context, const std::optional<QString> &task)
{
    const AssistantContext c = Scrub(context);

    QString header;
    header += u"CONTEXT";
    header += LineEnd;
    header += u"Tool: ";
    header += c.Tool.value_or(QString());
    header += LineEnd;
    Line(header, u"Platform", c.Platform);
    Line(header, u"Dialect", c.Dialect);
    Line(header, u"Signed in as", c.SignedInAs);
    if (c.Server || c.Database) {
        QStringList parts;
        if (c.Server)
            parts.append(QStringLiteral("server ") + *c.Server);
        if (c.Database)
            parts.append(QStringLiteral("database ") + *c.Database);
        header += u"Connection: ";
        header += parts.join(u", ");
        header += LineEnd;
    }
    Line(header, u"Target", c.Target);
    Line(header, u"Selection", c.Selection);

    const QString taskLine = QStringLiteral("Task: ") + SecretScrubber::Scrub(task.value_or(QString())).trimmed()
        + QStringLiteral("\nEND CONTEXT");

    const qsizetype budget = Budget - header.size() - taskLine.size();

    QList<Section> sections;
    const std::pair<QStringView, const std::optional<QString> *> candidates[] = {
        {u"Objects", &c.Objects}, {u"Differences", &c.Differences}, {u"Statistics", &c.Statistics},
        {u"Rules", &c.Rules},     {u"Output", &c.Output},
    };
    for (const auto &[label, value] : candidates)
        if (*value)
            sections.append(Section{label, (*value)->trimmed()});

    QString written;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const Section &section = sections[i];
        qsizetype reserve = 0;
        for (qsizetype later = i + 1; later < sections.size(); ++later)
            reserve += std::min<qsizetype>(ReserveCap, sections[later].Size());
        const qsizetype room = budget - written.size() - reserve - section.Label.size() - 3;
        QString value;
        if (section.Value.size() <= room)
            value = section.Value;
        else if (room <= TrimNote.size())
            continue;
        else
            value = Fit(section.Value, std::int32_t(room));
        written += section.Label;
        written += u":\n";
        written += value;
        written += u'\n';
    }

    QString block = header + written + taskLine;
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return block;
}

}
