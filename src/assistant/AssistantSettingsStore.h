#pragma once

#include "assistant/AssistantSettings.h"

#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// assistant.json: read afresh by every Load, replaced whole by every Save.
class AssistantSettingsStore
{
public:
    explicit AssistantSettingsStore(QString path);

    // Where the application keeps the file: assistant.json in the per-user data folder.
    static QString DefaultPath();

    const QString &Path() const noexcept { return m_path; }

    // The saved settings, not validated; nothing when the file is missing, is not JSON of
    // the settings' shape or names no known provider. Other read errors are thrown.
    std::optional<AssistantSettings> Load() const;

    // Validates the settings (AssistantException leaves the file untouched), writes them
    // and returns what was saved. I/O errors are thrown with the system's reason, and
    // leave the old file as it was.
    AssistantSettings Save(const AssistantSettings &settings) const;

private:
    QString m_path;
};

}
