#pragma once

#include "core/Errors.h"
#include "shell/settings/DesktopSettings.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Tarnwell::Desktop::Settings {

// The one JSON shape of desktop.json, read and written by hand (no reflection): an
// object with "tenantId", "rulesFile", "useAzureCli", "theme" and "diagnostics", always
// all five and in that order.
class DesktopJsonContext
{
public:
    // The text is not JSON of that shape: malformed, empty, not an object, or a member
    // with a value of the wrong kind.
    class JsonException : public Core::Exception
    {
    public:
        using Exception::Exception;
        QString typeName() const override
        {
            return QStringLiteral("Tarnwell::Desktop::Settings::DesktopJsonContext::JsonException");
        }
    };

    DesktopJsonContext() = delete;

    // Strict JSON (no comments, no trailing commas) in UTF-8; a UTF-8 byte-order mark at
    // the start is skipped. Keys match exactly, unknown keys are skipped and missing ones
    // take their defaults; "theme" is a member's name in any letter case or a whole
    // number. The document null gives nothing.
    static std::optional<DesktopSettings> Read(QByteArrayView utf8);

    // Indented by two blanks, CR LF between lines and none after the closing brace; an
    // absent text is null; texts escape everything outside printable ASCII and the
    // characters that are sensitive in HTML as \u escapes.
    static QString Write(const DesktopSettings &settings);
};

}
