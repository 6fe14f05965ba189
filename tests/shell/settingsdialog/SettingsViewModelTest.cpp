#include "core/Errors.h"
#include "shell/application/DesktopApplication.h"
#include "shell/settings/DesktopSettings.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settings/StoreFile.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace Tarnwell::Core;
using namespace Tarnwell::Desktop::Application;
using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Testing;
using Tarnwell::Desktop::Application::DesktopApplication;

using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(ThemeChoice)
Q_DECLARE_METATYPE(DesktopSettings)

namespace Tarnwell::Desktop::Settings {

// Readable failures of QCOMPARE.
char *toString(const DesktopSettings &settings)
{
    const auto text = [](const std::optional<QString> &value) {
        return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("none");
    };
    return qstrdup(QStringLiteral("(%1, %2, %3, %4, %5)")
                       .arg(text(settings.TenantId), text(settings.RulesFile))
                       .arg(settings.UseAzureCli)
                       .arg(int(settings.Theme))
                       .arg(settings.Diagnostics)
                       .toUtf8()
                       .constData());
}

}

namespace {

// A desktop.json in a temporary folder, holding the given settings.
struct StoredSettings {
    explicit StoredSettings(const DesktopSettings &initial = DesktopSettings())
    {
        QVERIFY(folder.isValid());
        SettingsStore(path()).Save(initial);
    }

    QString path() const { return folder.filePath(QStringLiteral("desktop.json")); }
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // What a fresh store reads from the file.
    DesktopSettings onDisk() const { return SettingsStore(path()).Current(); }

    QTemporaryDir folder;
};

void Print(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}

// The Save button's command with a store whose Changed handler fails in an unexpected way.
TARNWELL_CHILD_BODY(saveCommandRaisesOtherFailuresOnTheScreen)
{
    DesktopApplication app(argc, argv);
    app.SetScreenErrorHandler([](std::exception_ptr error) {
        Print(QStringLiteral("SCREEN ") + Tarnwell::Core::messageOf(error));
        return true;
    });
    QTemporaryDir folder;
    SettingsStore store(folder.filePath(QStringLiteral("desktop.json")));
    QObject::connect(&store, &SettingsStore::Changed, &store,
                     [] { throw InvalidOperationException(QStringLiteral("A follower failed.")); });
    SettingsViewModel model(store, false);
    QObject::connect(&model, &SettingsViewModel::saved, [] { Print(QStringLiteral("SAVED")); });
    model.saveCommand();
    Print(QStringLiteral("ERROR ") + (model.HasError() ? model.ErrorText() : QStringLiteral("none")));
    return 0;
}

class SettingsViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void startsFromTheStoredSettings_data()
    {
        QTest::addColumn<DesktopSettings>("stored");
        QTest::addColumn<QString>("tenantId");
        QTest::addColumn<QString>("rulesFile");
        QTest::addColumn<int>("themeIndex");
        QTest::newRow("defaults") << DesktopSettings() << QString() << QString() << 2;
        QTest::newRow("all set") << DesktopSettings(QStringLiteral("contoso"), QStringLiteral("/r/tarnwell.json"), true,
                                                    ThemeChoice::Light, true)
                                 << QStringLiteral("contoso") << QStringLiteral("/r/tarnwell.json") << 0;
        QTest::newRow("dark") << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::Dark)
                              << QString() << QString() << 1;
        QTest::newRow("unknown theme number") << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice(7))
                                              << QString() << QString() << -1;
    }

    void startsFromTheStoredSettings()
    {
        QFETCH(DesktopSettings, stored);
        QFETCH(QString, tenantId);
        QFETCH(QString, rulesFile);
        QFETCH(int, themeIndex);
        StoredSettings file(stored);
        SettingsStore store(file.path());
        SettingsViewModel model(store, false);

        QCOMPARE(model.TenantId(), tenantId);
        QCOMPARE(model.RulesFile(), rulesFile);
        QCOMPARE(model.UseAzureCli(), stored.UseAzureCli);
        QCOMPARE(model.ThemeIndex(), themeIndex);
        QCOMPARE(model.Diagnostics(), stored.Diagnostics);
        QVERIFY(!model.Error());
        QVERIFY(!model.HasError());
        QCOMPARE(model.ThemeNames(), (QStringList{QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")}));
        QVERIFY(!model.ShowRulesFile());
        QVERIFY(SettingsViewModel(store, true).ShowRulesFile());
    }

    void propertiesAnnounceOnlyRealChanges()
    {
        StoredSettings file(DesktopSettings(QStringLiteral("abc")));
        SettingsStore store(file.path());
        SettingsViewModel model(store, false);
        QSignalSpy tenant(&model, &SettingsViewModel::tenantIdChanged);
        QSignalSpy rules(&model, &SettingsViewModel::rulesFileChanged);
        QSignalSpy azureCli(&model, &SettingsViewModel::useAzureCliChanged);
        QSignalSpy theme(&model, &SettingsViewModel::themeIndexChanged);
        QSignalSpy diagnostics(&model, &SettingsViewModel::diagnosticsChanged);

        model.SetTenantId(QStringLiteral("abc"));
        QCOMPARE(tenant.count(), 0);
        model.SetTenantId(QStringLiteral("ABC")); // letter case counts
        QCOMPARE(tenant.count(), 1);
        model.setProperty("tenantId", QStringLiteral("ABC"));
        QCOMPARE(tenant.count(), 1);

        model.SetRulesFile(QString());
        model.SetRulesFile(QStringLiteral("x.json"));
        model.SetUseAzureCli(false);
        model.SetUseAzureCli(true);
        model.SetThemeIndex(2);
        model.setProperty("themeIndex", 0);
        model.SetDiagnostics(false);
        model.setProperty("diagnostics", true);
        QCOMPARE(rules.count(), 1);
        QCOMPARE(azureCli.count(), 1);
        QCOMPARE(theme.count(), 1);
        QCOMPARE(diagnostics.count(), 1);
        QCOMPARE(model.ThemeIndex(), 0);
        QVERIFY(model.Diagnostics());
        // Nothing is stored before Save.
        QCOMPARE(store.Current(), DesktopSettings(QStringLiteral("abc")));
    }

    void savesTheCheckedValues_data()
    {
        QTest::addColumn<QString>("tenantId");
        QTest::addColumn<QString>("rulesFile");
        QTest::addColumn<int>("themeIndex");
        QTest::addColumn<OptionalText>("savedTenant");
        QTest::addColumn<OptionalText>("savedRules");
        QTest::addColumn<ThemeChoice>("savedTheme");
        const OptionalText none;
        QTest::newRow("blank tenant") << QStringLiteral("  ") << QString() << 2 << none << none << ThemeChoice::System;
        QTest::newRow("tenant trimmed") << QStringLiteral(" abc ") << QString() << 0 << OptionalText(QStringLiteral("abc"))
                                        << none << ThemeChoice::Light;
        QTest::newRow("dark") << QString() << QString() << 1 << none << none << ThemeChoice::Dark;
        QTest::newRow("no theme selected") << QString() << QString() << -1 << none << none << ThemeChoice::System;
        QTest::newRow("theme out of range") << QString() << QString() << 3 << none << none << ThemeChoice::System;
        // With its row hidden the rules file is carried through unchecked.
        QTest::newRow("missing rules file, row hidden")
            << QString() << QStringLiteral(" /no/such/tarnwell.json ") << 2 << none
            << OptionalText(QStringLiteral("/no/such/tarnwell.json")) << ThemeChoice::System;
        QTest::newRow("blank rules file") << QString() << QStringLiteral(" \t ") << 2 << none << none << ThemeChoice::System;
    }

    void savesTheCheckedValues()
    {
        QFETCH(QString, tenantId);
        QFETCH(QString, rulesFile);
        QFETCH(int, themeIndex);
        QFETCH(OptionalText, savedTenant);
        QFETCH(OptionalText, savedRules);
        QFETCH(ThemeChoice, savedTheme);
        StoredSettings file(DesktopSettings(QStringLiteral("old"), QStringLiteral("old.json")));
        SettingsStore store(file.path());
        SettingsViewModel model(store, false);
        QSignalSpy saved(&model, &SettingsViewModel::saved);
        QSignalSpy changed(&store, &SettingsStore::Changed);

        model.SetTenantId(tenantId);
        model.SetRulesFile(rulesFile);
        model.SetThemeIndex(themeIndex);
        model.SetUseAzureCli(true);
        model.SetDiagnostics(true);
        model.Save();

        const DesktopSettings expected(savedTenant, savedRules, true, savedTheme, true);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.Current(), expected);
        QCOMPARE(file.onDisk(), expected);
        QVERIFY(!model.HasError());
    }

    void checksTheRulesFileWhileItsRowIsShown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<OptionalText>("saved");
        QTest::newRow("missing") << QStringLiteral(" {dir}/missing.json ")
                                 << QStringLiteral("Rules file not found: {dir}/missing.json") << OptionalText();
        QTest::newRow("a folder") << QStringLiteral("{dir}") << QStringLiteral("Rules file not found: {dir}")
                                  << OptionalText();
        QTest::newRow("existing") << QStringLiteral("  {dir}/tarnwell.json") << QString()
                                  << OptionalText(QStringLiteral("{dir}/tarnwell.json"));
        QTest::newRow("blanks are no file") << QStringLiteral("   ") << QString() << OptionalText();
    }

    void checksTheRulesFileWhileItsRowIsShown()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(OptionalText, saved);
        QTemporaryDir rules;
        QVERIFY(rules.isValid());
        StoreFile::Write(rules.filePath(QStringLiteral("tarnwell.json")), QStringLiteral("{}"));
        const auto inRules = [&](QString text) { return text.replace(QStringLiteral("{dir}"), rules.path()); };

        const DesktopSettings initial(QStringLiteral("contoso"));
        StoredSettings file(initial);
        const QByteArray before = file.bytes();
        SettingsStore store(file.path());
        SettingsViewModel model(store, true);
        QSignalSpy savedSpy(&model, &SettingsViewModel::saved);
        QSignalSpy changed(&store, &SettingsStore::Changed);
        QSignalSpy errorChanged(&model, &SettingsViewModel::errorChanged);

        model.SetRulesFile(inRules(typed));
        model.SetTenantId(QStringLiteral("fabrikam"));
        model.Save();

        if (!error.isEmpty()) {
            QCOMPARE(model.Error(), OptionalText(inRules(error)));
            QCOMPARE(model.property("error").toString(), inRules(error));
            QVERIFY(model.property("hasError").toBool());
            QCOMPARE(errorChanged.count(), 1);
            QCOMPARE(savedSpy.count(), 0);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(store.Current(), initial);
            QCOMPARE(file.bytes(), before);
            return;
        }
        const OptionalText savedRules = saved ? OptionalText(inRules(*saved)) : OptionalText();
        QCOMPARE(savedSpy.count(), 1);
        QCOMPARE(store.Current(), DesktopSettings(QStringLiteral("fabrikam"), savedRules));
        QVERIFY(!model.Error());
    }

    void aFailedWriteBecomesTheErrorLineAndChangesNothing()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The store's folder is a file, so the write cannot happen.
        const QString blocker = folder.filePath(QStringLiteral("blocker"));
        StoreFile::Write(blocker, QStringLiteral("not a folder"));
        const QString path = blocker + QStringLiteral("/desktop.json");
        QString reason;
        try {
            StoreFile::Write(path, QString());
        } catch (const IOException &error) {
            reason = error.message();
        }
        QVERIFY(!reason.isEmpty());

        SettingsStore store(path);
        SettingsViewModel model(store, false);
        QSignalSpy saved(&model, &SettingsViewModel::saved);
        QSignalSpy changed(&store, &SettingsStore::Changed);
        QSignalSpy errorChanged(&model, &SettingsViewModel::errorChanged);
        model.SetTenantId(QStringLiteral("contoso"));
        model.SetThemeIndex(1);
        model.Save();

        QCOMPARE(model.ErrorText(), QStringLiteral("Could not save the settings: ") + reason);
        QVERIFY(model.HasError());
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.Current(), DesktopSettings());
        // The edits stay for another try.
        QCOMPARE(model.TenantId(), QStringLiteral("contoso"));

        // Once the folder can be made, the next save goes through and the dialog closes;
        // the old error line is left as it was.
        QVERIFY(QFile::remove(blocker));
        model.Save();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.Current(), DesktopSettings(QStringLiteral("contoso"), std::nullopt, false, ThemeChoice::Dark));
        QCOMPARE(SettingsStore(path).Current(), store.Current());
        QCOMPARE(model.ErrorText(), QStringLiteral("Could not save the settings: ") + reason);
    }

    void savingUnchangedValuesStillWritesAndAnnounces()
    {
        const DesktopSettings initial(QStringLiteral("contoso"), std::nullopt, true, ThemeChoice::System, true);
        StoredSettings file(initial);
        SettingsStore store(file.path());
        SettingsViewModel model(store, false);
        QCOMPARE(model.ThemeIndex(), 2);
        // Gone, so the save below must write it again.
        QVERIFY(QFile::remove(file.path()));
        QSignalSpy changed(&store, &SettingsStore::Changed);
        QSignalSpy saved(&model, &SettingsViewModel::saved);
        model.Save();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(file.path()));
        QCOMPARE(file.onDisk(), initial);
        QCOMPARE(store.Current(), initial);
    }

    void otherFailuresOfTheStoreReachTheCaller()
    {
        QTemporaryDir folder;
        SettingsStore store(folder.filePath(QStringLiteral("desktop.json")));
        QObject::connect(&store, &SettingsStore::Changed, &store,
                         [] { throw InvalidOperationException(QStringLiteral("A follower failed.")); });
        SettingsViewModel model(store, false);
        QSignalSpy saved(&model, &SettingsViewModel::saved);
        QVERIFY_THROWS_EXCEPTION(InvalidOperationException, model.Save());
        QCOMPARE(saved.count(), 0);
        QVERIFY(!model.HasError());
    }

    void theSaveCommandRaisesOtherFailuresOnTheScreen()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("saveCommandRaisesOtherFailuresOnTheScreen"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.output + result.errorOutput);
        const QStringList lines = QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{QStringLiteral("SCREEN A follower failed."), QStringLiteral("ERROR none")}));
    }

    void takesTheFirstPickedLocalFile_data()
    {
        QTest::addColumn<QList<QUrl>>("picked");
        QTest::addColumn<QString>("rulesFile");
        const QString kept = QStringLiteral("kept.json");
        QTest::newRow("cancelled") << QList<QUrl>() << kept;
        QTest::newRow("local file") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/tarnwell.json")),
                                                   QUrl::fromLocalFile(QStringLiteral("/other.json"))}
                                    << QStringLiteral("/home/me/tarnwell.json");
        QTest::newRow("not a local file") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/tarnwell.json")),
                                                         QUrl::fromLocalFile(QStringLiteral("/other.json"))}
                                          << kept;
        QTest::newRow("empty url") << QList<QUrl>{QUrl()} << kept;
    }

    void takesTheFirstPickedLocalFile()
    {
        QFETCH(QList<QUrl>, picked);
        QFETCH(QString, rulesFile);
        StoredSettings file(DesktopSettings(std::nullopt, QStringLiteral("kept.json")));
        SettingsStore store(file.path());
        SettingsViewModel model(store, true);
        model.chooseRulesFile(picked);
        QCOMPARE(model.RulesFile(), rulesFile);
    }

    void logsFolderFollowsTheDataFolder()
    {
        StoredSettings file;
        SettingsStore store(file.path());
        SettingsViewModel model(store, false);
        {
            Tarnwell::Testing::TempDataFolder data;
            QCOMPARE(QDir::cleanPath(model.LogsFolder()), QDir::cleanPath(data.filePath(QStringLiteral("logs"))));
        }
        Tarnwell::Testing::TempDataFolder other;
        QCOMPARE(QDir::cleanPath(model.property("logsFolder").toString()),
                 QDir::cleanPath(other.filePath(QStringLiteral("logs"))));
    }
};

TARNWELL_TEST_MAIN(SettingsViewModelTest)
#include "SettingsViewModelTest.moc"
