#pragma once

#include "shell/settings/DesktopSettings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace Tarnwell::Desktop::Settings {

// The only reader and writer of desktop.json, holding the current settings for the whole
// process. Used on the UI thread; Current() may also be read from any other thread and
// gives either the old or the new settings, never a mix.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    // Loads the file at once; errors of Load reach the caller.
    explicit SettingsStore(QString path, QObject *parent = nullptr);

    const QString &Path() const { return m_path; }

    // The file's settings: defaults when there is no file, when it holds null, or when it
    // cannot be parsed (it is then copied aside as "<path>.damaged"). An existing file
    // that cannot be read throws Core::IOException. Does not change Current().
    DesktopSettings Load() const;

    // Writes the settings through StoreFile::Write, makes them current and emits Changed,
    // also when they equal the current ones. When the write throws, nothing changes.
    void Save(const DesktopSettings &settings);

    DesktopSettings Current() const { return *m_current.load(); }

signals:
    // After every Save, on the thread that saved; handlers run in the order they connected.
    void Changed();

private:
    QString m_path;
    std::atomic<std::shared_ptr<const DesktopSettings>> m_current;
};

}
