#include "shell/diagnostics/DiagnosticsSwitch.h"

#include "core/diagnostics/DiagnosticLog.h"
#include "shell/settings/SettingsStore.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

// Declared before any test data uses it, or an optimised build sees it after instantiation.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Desktop::Diagnostics::DiagnosticsSwitch;
using Tarnwell::Desktop::Settings::DesktopSettings;
using Tarnwell::Desktop::Settings::SettingsStore;
using Tarnwell::Desktop::Settings::ThemeChoice;

namespace {

DesktopSettings WithDiagnostics(bool on)
{
    return DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::System, on);
}

}

class DiagnosticsSwitchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The log reads the variable once, at its first use: off from here on.
        qunsetenv("TARNWELL_DIAGNOSTICS");
        QVERIFY(!DiagnosticLog::IsOn());
    }

    void cleanup()
    {
        qunsetenv("TARNWELL_DIAGNOSTICS");
        if (DiagnosticLog::IsOn())
            DiagnosticLog::TurnOff();
    }

    void onOpensTheLogInTheFolder()
    {
        DiagnosticsSwitch::Apply(true, m_folder.path());
        QVERIFY(DiagnosticLog::IsOn());
        const std::optional<QString> path = DiagnosticLog::CurrentPath();
        QVERIFY(path && path->startsWith(m_folder.path()));
        // On again changes nothing.
        DiagnosticsSwitch::Apply(true, m_folder.path());
        QCOMPARE(DiagnosticLog::CurrentPath(), path);
    }

    void offFollowsTheVariableReadAtThatMoment_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("variable");
        QTest::addColumn<bool>("staysOn");
        QTest::newRow("unset") << std::optional<QByteArray>() << false;
        QTest::newRow(" Yes ") << std::optional<QByteArray>(" Yes ") << true;
        QTest::newRow("1") << std::optional<QByteArray>("1") << true;
        QTest::newRow("0") << std::optional<QByteArray>("0") << false;
        QTest::newRow("empty") << std::optional<QByteArray>("") << false;
    }

    void offFollowsTheVariableReadAtThatMoment()
    {
        QFETCH(std::optional<QByteArray>, variable);
        QFETCH(bool, staysOn);
        DiagnosticsSwitch::Apply(true, m_folder.path());
        if (variable)
            qputenv("TARNWELL_DIAGNOSTICS", *variable);
        DiagnosticsSwitch::Apply(false, m_folder.path());
        QCOMPARE(DiagnosticLog::IsOn(), staysOn);
    }

    void offWhileOffStaysOff()
    {
        DiagnosticsSwitch::Apply(false, m_folder.path());
        QVERIFY(!DiagnosticLog::IsOn());
    }

    void followsTheStore()
    {
        SettingsStore store(m_folder.filePath(QStringLiteral("desktop.json")));
        store.Save(WithDiagnostics(true));
        DiagnosticsSwitch::Follow(store, m_folder.path());
        QVERIFY(DiagnosticLog::IsOn());
        store.Save(WithDiagnostics(false));
        QVERIFY(!DiagnosticLog::IsOn());
        store.Save(WithDiagnostics(true));
        QVERIFY(DiagnosticLog::IsOn());
    }

private:
    QTemporaryDir m_folder;
};


TARNWELL_TEST_MAIN(DiagnosticsSwitchTest)
#include "DiagnosticsSwitchTest.moc"
