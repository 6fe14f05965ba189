#include "shell/settings/SettingsStore.h"

#include "core/Errors.h"
#include "shell/settings/DesktopJsonContext.h"
#include "shell/settings/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace Tarnwell::Desktop::Settings {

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

SettingsStore::SettingsStore(QString path, QObject *parent)
    : QObject(parent),
      m_path(std::move(path))
{
    m_current.store(std::make_shared<const DesktopSettings>(Load()));
}

DesktopSettings SettingsStore::Load() const
{
    const QFileInfo info(m_path);
    if (!info.exists() || info.isDir())
        return DesktopSettings();

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
    file.close();

    try {
        return DesktopJsonContext::Read(AsUtf8(bytes)).value_or(DesktopSettings());
    } catch (const DesktopJsonContext::JsonException &) {
        // The damaged file stays in place until the next save replaces it.
        StoreFile::KeepDamaged(m_path);
        return DesktopSettings();
    }
}

void SettingsStore::Save(const DesktopSettings &settings)
{
    StoreFile::Write(m_path, DesktopJsonContext::Write(settings));
    m_current.store(std::make_shared<const DesktopSettings>(settings));
    emit Changed();
}

}
