#include "shell/themes/ThemeState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace Tarnwell::Desktop::Themes {

namespace {
constexpr const char *StateName = "Tarnwell.Desktop.Themes.ThemeState";
}

ThemeState *ThemeState::Of(QCoreApplication *application)
{
    if (!application)
        return nullptr;
    if (auto *existing = application->findChild<ThemeState *>(QLatin1StringView(StateName), Qt::FindDirectChildrenOnly))
        return existing;
    return new ThemeState(application);
}

ThemeState::ThemeState(QCoreApplication *application)
    : QObject(application),
      m_application(application)
{
    setObjectName(QLatin1StringView(StateName));
    // Qt 6.4 cannot ask the desktop for its light or dark mode; a platform theme that
    // follows it changes the application palette, which the application hears about.
    application->installEventFilter(this);
    m_isDark = PaletteIsDark() && m_requested == ThemeVariant::Default;
}

void ThemeState::SetRequestedVariant(ThemeVariant variant)
{
    if (m_requested != variant) {
        m_requested = variant;
        emit requestedVariantChanged();
    }
    Refresh();
}

bool ThemeState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_application && event->type() == QEvent::ApplicationPaletteChange)
        Refresh();
    return QObject::eventFilter(watched, event);
}

void ThemeState::Refresh()
{
    bool dark = false;
    switch (m_requested) {
    case ThemeVariant::Light: dark = false; break;
    case ThemeVariant::Dark: dark = true; break;
    default: dark = PaletteIsDark(); break;
    }
    if (dark == m_isDark)
        return;
    m_isDark = dark;
    emit isDarkChanged();
}

bool ThemeState::PaletteIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}
