#include "shell/themes/ThemeSwitcher.h"

#include "shell/settings/SettingsStore.h"
#include "shell/themes/ThemeState.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Desktop::Themes;

namespace {

QPalette PaletteWith(const QColor &window, const QColor &text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

DesktopSettings WithTheme(ThemeChoice theme)
{
    return DesktopSettings(std::nullopt, std::nullopt, false, theme);
}

}

class ThemeSwitcherTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QGuiApplication::setPalette(PaletteWith(Qt::white, Qt::black));
        ThemeState::Of(qApp)->SetRequestedVariant(ThemeVariant::Default);
        QVERIFY(m_dir.isValid());
    }

    void toVariant_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<ThemeVariant>("variant");
        QTest::newRow("System") << 0 << ThemeVariant::Default;
        QTest::newRow("Light") << 1 << ThemeVariant::Light;
        QTest::newRow("Dark") << 2 << ThemeVariant::Dark;
        QTest::newRow("3") << 3 << ThemeVariant::Default;
        QTest::newRow("-1") << -1 << ThemeVariant::Default;
    }

    void toVariant()
    {
        QFETCH(int, choice);
        QFETCH(ThemeVariant, variant);
        QCOMPARE(ThemeSwitcher::ToVariant(ThemeChoice(choice)), variant);
    }

    void theStateBelongsToTheApplication()
    {
        ThemeState *state = ThemeState::Of(qApp);
        QCOMPARE(ThemeState::Of(qApp), state);
        QCOMPARE(state->parent(), qApp);
        QCOMPARE(ThemeState::Of(nullptr), nullptr);
    }

    void followAppliesNowAndOnEveryChange()
    {
        SettingsStore store(m_dir.filePath(QStringLiteral("desktop.json")));
        store.Save(WithTheme(ThemeChoice::Dark));
        ThemeState *state = ThemeState::Of(qApp);
        ThemeSwitcher::Follow(qApp, store);
        QCOMPARE(state->RequestedVariant(), ThemeVariant::Dark);
        QVERIFY(state->IsDark());
        QCOMPARE(state->property("isDark").toBool(), true);

        QSignalSpy dark(state, &ThemeState::isDarkChanged);
        store.Save(WithTheme(ThemeChoice::Light));
        QCOMPARE(state->RequestedVariant(), ThemeVariant::Light);
        QVERIFY(!state->IsDark());
        QCOMPARE(dark.count(), 1);

        // A save with the same theme sets the variant again.
        state->SetRequestedVariant(ThemeVariant::Dark);
        store.Save(WithTheme(ThemeChoice::Light));
        QCOMPARE(state->RequestedVariant(), ThemeVariant::Light);
    }

    void systemFollowsALaterPaletteChange()
    {
        SettingsStore store(m_dir.filePath(QStringLiteral("desktop.json")));
        store.Save(WithTheme(ThemeChoice::System));
        ThemeSwitcher::Follow(qApp, store);
        ThemeState *state = ThemeState::Of(qApp);
        QVERIFY(!state->IsDark());
        QSignalSpy dark(state, &ThemeState::isDarkChanged);

        QGuiApplication::setPalette(PaletteWith(QColor(30, 30, 30), QColor(230, 230, 230)));
        QVERIFY(state->IsDark());
        QCOMPARE(dark.count(), 1);
        QGuiApplication::setPalette(PaletteWith(Qt::white, Qt::black));
        QVERIFY(!state->IsDark());
        QCOMPARE(dark.count(), 2);
    }

    void lightAndDarkIgnoreThePalette_data()
    {
        QTest::addColumn<ThemeChoice>("theme");
        QTest::addColumn<bool>("isDark");
        QTest::newRow("Light") << ThemeChoice::Light << false;
        QTest::newRow("Dark") << ThemeChoice::Dark << true;
    }

    void lightAndDarkIgnoreThePalette()
    {
        QFETCH(ThemeChoice, theme);
        QFETCH(bool, isDark);
        SettingsStore store(m_dir.filePath(QStringLiteral("desktop.json")));
        store.Save(WithTheme(theme));
        ThemeSwitcher::Follow(qApp, store);
        ThemeState *state = ThemeState::Of(qApp);
        QCOMPARE(state->IsDark(), isDark);
        QSignalSpy dark(state, &ThemeState::isDarkChanged);
        QGuiApplication::setPalette(PaletteWith(QColor(30, 30, 30), QColor(230, 230, 230)));
        QCOMPARE(state->IsDark(), isDark);
        QGuiApplication::setPalette(PaletteWith(Qt::white, Qt::black));
        QCOMPARE(state->IsDark(), isDark);
        QCOMPARE(dark.count(), 0);
    }

private:
    QTemporaryDir m_dir;
};

TARNWELL_GUI_TEST_MAIN(ThemeSwitcherTest)
#include "ThemeSwitcherTest.moc"
