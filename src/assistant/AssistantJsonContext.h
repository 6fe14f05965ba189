#pragma once

#include "assistant/AssistantSettingsFile.h"
#include "core/Errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace Tarnwell::Assistant {

// Reads and writes the one shape of assistant.json: the members "provider", "endpoint"
// and "model", in that order, absent ones left out.
class AssistantJsonContext
{
public:
    // The file's text is not JSON of that shape: malformed, empty, not an object, or a
    // member that is not a string.
    class JsonException : public Core::Exception
    {
    public:
        using Exception::Exception;
        QString typeName() const override
        {
            return QStringLiteral("Tarnwell::Assistant::AssistantJsonContext::JsonException");
        }
    };

    // Strict JSON (no comments, no trailing commas); member names match exactly, other
    // members are ignored and a null member counts as absent. A null document gives
    // nothing.
    static std::optional<AssistantSettingsFile> Read(QByteArrayView utf8);

    // Indented by two blanks, CR LF line ends and one after the closing brace; texts
    // escape everything outside ASCII and the characters that are sensitive in HTML.
    static QByteArray Write(const AssistantSettingsFile &file);
};

}
