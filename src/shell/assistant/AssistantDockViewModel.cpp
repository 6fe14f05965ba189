#include "shell/assistant/AssistantDockViewModel.h"

#include "core/Errors.h"
#include "core/TarnwellPaths.h"
#include "shell/settings/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

namespace {

constexpr auto WidthFileName = "assistant-dock.txt";

// A number as the invariant culture writes it: sign, digits, decimal point, exponent;
// no group separators.
std::optional<double> ParseInvariant(const QString &text)
{
    QLocale invariant = QLocale::c();
    invariant.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = invariant.toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}

AssistantDockViewModel::AssistantDockViewModel(QObject *parent)
    : AssistantDockViewModel(WidthFile(), parent)
{
}

AssistantDockViewModel::AssistantDockViewModel(QString widthFile, QObject *parent)
    : ViewModelBase(parent)
    , m_widthFile(std::move(widthFile))
{
    // No maximum at start: the window the dock ends up in is not known yet.
    m_width = LoadWidth(m_widthFile);
    m_savedWidth = m_width;
}

QString AssistantDockViewModel::WidthFile()
{
    static const QString path = QDir(Core::TarnwellPaths::AppDataFolder()).filePath(QLatin1StringView(WidthFileName));
    return path;
}

double AssistantDockViewModel::LoadWidth()
{
    return LoadWidth(WidthFile());
}

double AssistantDockViewModel::LoadWidth(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return DefaultWidth;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return DefaultWidth;
    QString text = QString::fromUtf8(bytes);
    // A byte-order mark, as some editors write, is not part of the number.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const std::optional<double> width = ParseInvariant(text.trimmed());
    if (!width || !std::isfinite(*width) || *width < MinimumWidth)
        return DefaultWidth;
    return *width;
}

void AssistantDockViewModel::SaveWidth(double width)
{
    SaveWidth(WidthFile(), width);
}

void AssistantDockViewModel::SaveWidth(const QString &path, double width)
{
    if (!std::isfinite(width))
        return;
    // nearbyint rounds in the current mode, which is to the nearest, halves to even.
    const double whole = std::nearbyint(width);
    try {
        Settings::StoreFile::Write(path, QLocale::c().toString(whole, 'f', 0));
    } catch (const Core::IOException &) {
        // Kept on screen until the program closes; not worth a word to the user.
    } catch (const Core::AccessDeniedException &) {
    }
}

double AssistantDockViewModel::MaximumWidth(double windowWidth)
{
    if (windowWidth < 0)
        return std::numeric_limits<double>::infinity();
    return std::max(MinimumWidth, windowWidth - WindowReserve);
}

void AssistantDockViewModel::DragStep(double deltaX, double windowWidth)
{
    if (m_poppedOut || !std::isfinite(deltaX))
        return;
    const double wanted = m_width - deltaX;
    SetWidth(std::clamp(wanted, MinimumWidth, MaximumWidth(windowWidth)));
}

void AssistantDockViewModel::DragEnd()
{
    if (m_poppedOut)
        return;
    SaveWidth(m_widthFile, m_width);
}

bool AssistantDockViewModel::PopOut()
{
    if (m_poppedOut)
        return false;
    m_savedWidth = m_width;
    SetProperty(m_poppedOut, true, &AssistantDockViewModel::isPoppedOutChanged);
    SetWidth(0);
    return true;
}

void AssistantDockViewModel::DockBack()
{
    if (!m_poppedOut)
        return;
    SetWidth(m_savedWidth);
    SetProperty(m_poppedOut, false, &AssistantDockViewModel::isPoppedOutChanged);
}

void AssistantDockViewModel::SetWidth(double width)
{
    SetProperty(m_width, width, &AssistantDockViewModel::widthChanged);
}

}
