#pragma once

#include "assistant/AssistantContext.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace Tarnwell::Assistant {

// Builds the CONTEXT block: what the model learns of the tool, the user's databases,
// script and results, within a fixed size budget.
class AssistantPrompt
{
public:
    AssistantPrompt() = delete;

    // Ends a long section that had to be cut.
    static constexpr QStringView TrimNote =
        u"(the list is trimmed here, as it was too long; it keeps the selection and what it links to; "
        u"ask for a missing object rather than guess)";
    // The whole block, in UTF-16 code units.
    static constexpr std::int32_t Budget = 32'768;
    // At most this much room is kept back for each later long section.
    static constexpr std::int32_t ReserveCap = 2'048;

    // The block for this context and task; never fails. Every text is scrubbed of
    // secrets. The header and the task are never cut, the long sections are cut or left
    // out to keep the block within the budget.
    static QString ContextBlock(const AssistantContext &context, const std::optional<QString> &task);

    // The context with every text scrubbed; blank texts become absent, except the tool,
    // which becomes the empty text.
    static AssistantContext Scrub(const AssistantContext &context);

    // Appends "label: value" and a CR LF line end, value trimmed; nothing when the value is
    // absent or blank.
    static void Line(QString &builder, QStringView label, const std::optional<QString> &value);

    // The text cut at a line end to fit the room, followed by the trim note; the text
    // itself when it fits.
    static QString Fit(const QString &text, std::int32_t room);
};

}
