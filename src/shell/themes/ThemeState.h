#pragma once

#include "shell/themes/ThemeVariant.h"

#include <QObject>

class QCoreApplication;

namespace Tarnwell::Desktop::Themes {

// The application's requested theme variant and whether the views should draw dark.
// One per application object, owned by it (Of); views bind their style's dark flag to
// isDark. Lives on the UI thread.
class ThemeState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Tarnwell::Desktop::Themes::ThemeVariant requestedVariant READ RequestedVariant NOTIFY
                   requestedVariantChanged)
    Q_PROPERTY(bool isDark READ IsDark NOTIFY isDarkChanged)

public:
    // The application's state, made on first use; none without an application object.
    static ThemeState *Of(QCoreApplication *application);

    ThemeVariant RequestedVariant() const { return m_requested; }
    // Dark and Light say so; Default follows the application's palette (a dark window
    // colour), and is read again whenever the palette changes.
    bool IsDark() const { return m_isDark; }

    // Sets the variant and re-reads isDark; requestedVariantChanged only when it changed.
    void SetRequestedVariant(ThemeVariant variant);

signals:
    void requestedVariantChanged();
    void isDarkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ThemeState(QCoreApplication *application);
    void Refresh();
    static bool PaletteIsDark();

    QCoreApplication *m_application;
    ThemeVariant m_requested = ThemeVariant::Default;
    bool m_isDark = false;
};

}
