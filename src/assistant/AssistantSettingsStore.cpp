#include "assistant/AssistantSettingsStore.h"

#include "assistant/AssistantJsonContext.h"
#include "core/AtomicFile.h"
#include "core/Errors.h"
#include "core/TarnwellPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace Tarnwell::Assistant {

namespace {

// The file's text as UTF-8, whatever byte-order mark it starts with; bytes that are not
// valid in their encoding become replacement characters.
QByteArray AsUtf8(const QByteArray &bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decode(encoding);
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.toUtf8();
}

}

AssistantSettingsStore::AssistantSettingsStore(QString path)
    : m_path(std::move(path))
{
}

QString AssistantSettingsStore::DefaultPath()
{
    return QDir(Core::TarnwellPaths::AppDataFolder()).filePath(QStringLiteral("assistant.json"));
}

std::optional<AssistantSettings> AssistantSettingsStore::Load() const
{
    if (!QFileInfo(m_path).isFile())
        return std::nullopt;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));

    std::optional<AssistantSettingsFile> saved;
    try {
        saved = AssistantJsonContext::Read(AsUtf8(bytes));
    } catch (const AssistantJsonContext::JsonException &) {
        // A damaged file counts as no settings; it stays as it is for the user to see.
        return std::nullopt;
    }
    if (!saved)
        return std::nullopt;
    const std::optional<AssistantProvider> provider = AssistantSettings::Parse(saved->Provider);
    if (!provider)
        return std::nullopt;

    AssistantSettings settings;
    settings.Provider = *provider;
    if (saved->Endpoint && !saved->Endpoint->trimmed().isEmpty())
        settings.Endpoint = saved->Endpoint;
    if (saved->Model)
        settings.Model = *saved->Model;
    else if (*provider == AssistantProvider::Anthropic)
        settings.Model = AssistantSettings::AnthropicModel.toString();
    return settings;
}

AssistantSettings AssistantSettingsStore::Save(const AssistantSettings &settings) const
{
    const AssistantSettings checked = settings.Checked();

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Core::IOException(QStringLiteral("Could not create the folder %1.").arg(folder));

    AssistantSettingsFile content;
    content.Provider = AssistantSettings::NameOf(checked.Provider).toLower();
    content.Endpoint = checked.Endpoint;
    content.Model = checked.Model;
    const QByteArray bytes = AssistantJsonContext::Write(content);

    // Replaced whole once the new text is on the disk: a failed save (a full disk) keeps
    // the old settings rather than leaving a part of the new ones, which would read as none.
    Core::AtomicFile::Write(m_path, bytes, QStringLiteral("Could not write %1: %2."));
    return checked;
}

}
