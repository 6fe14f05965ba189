#pragma once

#include "shell/settings/DesktopSettings.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWindow;

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Desktop::ViewModels {

// The settings dialog's editable copy of the desktop settings. It reads the store once,
// when it is made; nothing reaches the store until Save, which checks the values, hands
// a new DesktopSettings to the store and announces `saved`. A failed write becomes the
// error line, so the dialog can stay open for another try.
class SettingsViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool showRulesFile READ ShowRulesFile CONSTANT)
    Q_PROPERTY(QString tenantId READ TenantId WRITE SetTenantId NOTIFY tenantIdChanged)
    Q_PROPERTY(QString rulesFile READ RulesFile WRITE SetRulesFile NOTIFY rulesFileChanged)
    Q_PROPERTY(bool useAzureCli READ UseAzureCli WRITE SetUseAzureCli NOTIFY useAzureCliChanged)
    Q_PROPERTY(int themeIndex READ ThemeIndex WRITE SetThemeIndex NOTIFY themeIndexChanged)
    Q_PROPERTY(bool diagnostics READ Diagnostics WRITE SetDiagnostics NOTIFY diagnosticsChanged)
    // The error line; `hasError` is false while there is none (the text is then empty).
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(QStringList themeNames READ ThemeNames CONSTANT)
    Q_PROPERTY(QString logsFolder READ LogsFolder CONSTANT)

public:
    // Takes the initial values from store.Current(). showRulesFile shows the rules-file
    // row and switches on the check that the file exists.
    SettingsViewModel(Settings::SettingsStore &store, bool showRulesFile, QObject *parent = nullptr);

    bool ShowRulesFile() const { return m_showRulesFile; }

    const QString &TenantId() const { return m_tenantId; }
    void SetTenantId(const QString &value);
    const QString &RulesFile() const { return m_rulesFile; }
    void SetRulesFile(const QString &value);
    bool UseAzureCli() const { return m_useAzureCli; }
    void SetUseAzureCli(bool value);
    // The position in ThemeNames(); -1 when the stored theme is none of them.
    int ThemeIndex() const { return m_themeIndex; }
    void SetThemeIndex(int value);
    bool Diagnostics() const { return m_diagnostics; }
    void SetDiagnostics(bool value);

    // None until a save fails.
    const std::optional<QString> &Error() const { return m_error; }
    QString ErrorText() const { return m_error.value_or(QString()); }
    bool HasError() const { return m_error.has_value(); }

    // "Light", "Dark", "System": the list's positions, not ThemeChoice's numbers.
    const QStringList &ThemeNames() const { return m_themeNames; }
    // The per-user data folder's logs folder, worked out afresh on each read.
    QString LogsFolder() const;

    // Checks the values and saves them: a missing rules file (while its row is shown) or
    // an I/O or access error of the store becomes Error() and nothing is saved; otherwise
    // `saved` is emitted. Any other exception of the store reaches the caller.
    void Save();

    // The Save button's command: Save(), with an exception it does not handle raised as
    // the screen's unhandled error, so it never unwinds through the QML engine.
    Q_INVOKABLE void saveCommand();
    // The rules-file picker's answer: the first file's local path becomes RulesFile; no
    // file, or a first file that is not on the local file system, changes nothing.
    Q_INVOKABLE void chooseRulesFile(const QList<QUrl> &files);
    // Opens the logs folder in the desktop's file browser, over the given window.
    Q_INVOKABLE void openLogsFolder(QWindow *window);

    // The list positions of the themes.
    static int IndexOf(Settings::ThemeChoice theme);
    static Settings::ThemeChoice ThemeAt(int index);

signals:
    void tenantIdChanged();
    void rulesFileChanged();
    void useAzureCliChanged();
    void themeIndexChanged();
    void diagnosticsChanged();
    void errorChanged();
    // After a successful save; the dialog closes on it.
    void saved();

private:
    void SetError(std::optional<QString> value);

    Settings::SettingsStore &m_store;
    const bool m_showRulesFile;
    const QStringList m_themeNames;
    QString m_tenantId;
    QString m_rulesFile;
    bool m_useAzureCli = false;
    int m_themeIndex = -1;
    bool m_diagnostics = false;
    std::optional<QString> m_error;
};

}
