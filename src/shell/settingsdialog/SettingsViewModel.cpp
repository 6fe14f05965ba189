#include "shell/settingsdialog/SettingsViewModel.h"

#include "core/Errors.h"
#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/LogsFolder.h"
#include "shell/settings/SettingsStore.h"
#include "shell/tasks/DetachedTask.h"

#include <QFileInfo>

#include <exception>
#include <iterator>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

using Settings::DesktopSettings;
using Settings::ThemeChoice;

namespace {

// The theme list's order, which is not ThemeChoice's own.
constexpr ThemeChoice ThemeOrder[] = {ThemeChoice::Light, ThemeChoice::Dark, ThemeChoice::System};

std::optional<QString> Absent(const QString &trimmed)
{
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

}

SettingsViewModel::SettingsViewModel(Settings::SettingsStore &store, bool showRulesFile, QObject *parent)
    : ViewModelBase(parent),
      m_store(store),
      m_showRulesFile(showRulesFile),
      m_themeNames{QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")}
{
    const DesktopSettings current = m_store.Current();
    m_tenantId = current.TenantId.value_or(QString());
    m_rulesFile = current.RulesFile.value_or(QString());
    m_useAzureCli = current.UseAzureCli;
    m_themeIndex = IndexOf(current.Theme);
    m_diagnostics = current.Diagnostics;
}

void SettingsViewModel::SetTenantId(const QString &value)
{
    SetProperty(m_tenantId, value, &SettingsViewModel::tenantIdChanged);
}

void SettingsViewModel::SetRulesFile(const QString &value)
{
    SetProperty(m_rulesFile, value, &SettingsViewModel::rulesFileChanged);
}

void SettingsViewModel::SetUseAzureCli(bool value)
{
    SetProperty(m_useAzureCli, value, &SettingsViewModel::useAzureCliChanged);
}

void SettingsViewModel::SetThemeIndex(int value)
{
    SetProperty(m_themeIndex, value, &SettingsViewModel::themeIndexChanged);
}

void SettingsViewModel::SetDiagnostics(bool value)
{
    SetProperty(m_diagnostics, value, &SettingsViewModel::diagnosticsChanged);
}

void SettingsViewModel::SetError(std::optional<QString> value)
{
    SetProperty(m_error, std::move(value), &SettingsViewModel::errorChanged);
}

QString SettingsViewModel::LogsFolder() const
{
    return Desktop::Diagnostics::LogsFolder::Path();
}

int SettingsViewModel::IndexOf(ThemeChoice theme)
{
    for (int index = 0; index < int(std::size(ThemeOrder)); ++index)
        if (ThemeOrder[index] == theme)
            return index;
    return -1;
}

ThemeChoice SettingsViewModel::ThemeAt(int index)
{
    if (index < 0 || index >= int(std::size(ThemeOrder)))
        return ThemeChoice::System;
    return ThemeOrder[index];
}

void SettingsViewModel::Save()
{
    const QString rulesFile = m_rulesFile.trimmed();
    if (m_showRulesFile && !rulesFile.isEmpty() && !QFileInfo(rulesFile).isFile()) {
        SetError(QStringLiteral("Rules file not found: ") + rulesFile);
        return;
    }

    const DesktopSettings settings(Absent(m_tenantId.trimmed()), Absent(rulesFile), m_useAzureCli,
                                   ThemeAt(m_themeIndex), m_diagnostics);
    try {
        m_store.Save(settings);
    } catch (const Core::IOException &error) {
        SetError(QStringLiteral("Could not save the settings: ") + error.message());
        return;
    } catch (const Core::AccessDeniedException &error) {
        SetError(QStringLiteral("Could not save the settings: ") + error.message());
        return;
    }
    // The error line of an earlier failure stays: the dialog closes on `saved` anyway.
    emit saved();
}

void SettingsViewModel::saveCommand()
{
    try {
        Save();
    } catch (...) {
        Desktop::Application::DesktopApplication::RaiseScreenError(std::current_exception());
    }
}

void SettingsViewModel::chooseRulesFile(const QList<QUrl> &files)
{
    if (files.isEmpty() || !files.first().isLocalFile())
        return;
    const QString path = files.first().toLocalFile();
    if (!path.isEmpty())
        SetRulesFile(path);
}

void SettingsViewModel::openLogsFolder(QWindow *window)
{
    Desktop::Tasks::DetachedTask::Start(Desktop::Diagnostics::LogsFolder::OpenAsync(window));
}

}
