#include "shell/settings/SettingsStore.h"

#include "core/Errors.h"
#include "support/FileBytes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

using Tarnwell::Desktop::Settings::DesktopSettings;
using Tarnwell::Desktop::Settings::SettingsStore;
using Tarnwell::Desktop::Settings::ThemeChoice;

using Tarnwell::Testing::ReadBytes;
using Tarnwell::Testing::WriteBytes;

namespace {

const QByteArray DefaultsFile = "{\r\n"
                                "  \"tenantId\": null,\r\n"
                                "  \"rulesFile\": null,\r\n"
                                "  \"useAzureCli\": false,\r\n"
                                "  \"theme\": \"System\",\r\n"
                                "  \"diagnostics\": false\r\n"
                                "}";

}

class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("Tarnwell/desktop.json"));
    }

    void noFileGivesDefaultsAndWritesNothing()
    {
        SettingsStore store(m_path);
        QCOMPARE(store.Current(), DesktopSettings());
        QCOMPARE(store.Load(), DesktopSettings());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("Tarnwell"))));
    }

    void aFolderInThePlaceOfTheFileGivesDefaults()
    {
        QVERIFY(QDir().mkpath(m_path));
        SettingsStore store(m_path);
        QCOMPARE(store.Current(), DesktopSettings());
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".damaged")));
    }

    void loadsTheFileAtConstruction()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        WriteBytes(m_path, R"({"tenantId":"contoso","theme":"dark","diagnostics":true})");
        SettingsStore store(m_path);
        QCOMPARE(store.Current(), DesktopSettings(QStringLiteral("contoso"), std::nullopt, false, ThemeChoice::Dark, true));
    }

    void nullGivesDefaultsWithoutADamagedCopy()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        WriteBytes(m_path, "null");
        SettingsStore store(m_path);
        QCOMPARE(store.Current(), DesktopSettings());
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".damaged")));
    }

    void readsOtherByteOrderMarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QString text = QStringLiteral("{\"tenantId\":\"caf\u00E9\"}");
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QByteArray le("\xFF\xFE", 2);
        for (QChar c : text)
            le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
        QTest::newRow("utf-16 little-endian") << le;
        QByteArray be("\xFE\xFF", 2);
        for (QChar c : text)
            be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
        QTest::newRow("utf-16 big-endian") << be;
    }

    void readsOtherByteOrderMarks()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        WriteBytes(m_path, bytes);
        SettingsStore store(m_path);
        QCOMPARE(store.Current().TenantId, QStringLiteral("caf\u00E9"));
    }

    void aDamagedFileIsCopiedAsideAndDefaultsApply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("comment") << QByteArray("{ /* dark */ \"theme\": 2 }");
        QTest::newRow("trailing comma") << QByteArray("{\"theme\": 2,}");
        QTest::newRow("text for useAzureCli") << QByteArray("{\"theme\": 2, \"useAzureCli\": \"yes\"}");
        QTest::newRow("cut short") << QByteArray("{\"theme\": \"Da");
    }

    void aDamagedFileIsCopiedAsideAndDefaultsApply()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        WriteBytes(m_path, bytes);
        SettingsStore store(m_path);
        QCOMPARE(store.Current(), DesktopSettings());
        QCOMPARE(ReadBytes(m_path + QStringLiteral(".damaged")), bytes);
        QCOMPARE(ReadBytes(m_path), bytes);

        // The next save puts a good file in its place.
        store.Save(DesktopSettings());
        QCOMPARE(ReadBytes(m_path), DefaultsFile);
        QCOMPARE(ReadBytes(m_path + QStringLiteral(".damaged")), bytes);
    }

    void savingTheDefaultsWritesTheSevenLines()
    {
        SettingsStore store(m_path);
        store.Save(DesktopSettings());
        QCOMPARE(ReadBytes(m_path), DefaultsFile);
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("desktop.json")});
    }

    void saveMakesCurrentThenRaisesChanged()
    {
        SettingsStore store(m_path);
        const DesktopSettings saved(QStringLiteral("t"), QStringLiteral("r"), true, ThemeChoice::Light, true);
        QStringList calls;
        QObject::connect(&store, &SettingsStore::Changed, &store, [&] {
            QCOMPARE(store.Current(), saved);
            QCOMPARE(SettingsStore(m_path).Current(), saved);
            calls << QStringLiteral("first");
        });
        QObject::connect(&store, &SettingsStore::Changed, &store, [&] { calls << QStringLiteral("second"); });
        store.Save(saved);
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(store.Current(), saved);
        QCOMPARE(store.Load(), saved);
    }

    void savingEqualSettingsStillWritesAndRaisesChanged()
    {
        SettingsStore store(m_path);
        QSignalSpy changed(&store, &SettingsStore::Changed);
        store.Save(DesktopSettings());
        QVERIFY(QFile::remove(m_path));
        store.Save(DesktopSettings());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ReadBytes(m_path), DefaultsFile);
    }

    void aFailedSaveChangesNothing()
    {
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/inside")));
        SettingsStore store(m_path);
        QSignalSpy changed(&store, &SettingsStore::Changed);
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException,
                                 store.Save(DesktopSettings(QStringLiteral("new"), std::nullopt, true)));
        QCOMPARE(store.Current(), DesktopSettings());
        QCOMPARE(changed.count(), 0);
        QVERIFY(QFileInfo(m_path + QStringLiteral("/inside")).isDir());
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aFolderThatCannotBeMadeFailsTheSave()
    {
        WriteBytes(m_dir->filePath(QStringLiteral("Tarnwell")), "a file");
        SettingsStore store(m_path);
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, store.Save(DesktopSettings()));
        QCOMPARE(store.Current(), DesktopSettings());
    }

    void currentIsReadWholeFromAnotherThread()
    {
        SettingsStore store(m_path);
        const DesktopSettings a(QStringLiteral("a"), QStringLiteral("a"), true, ThemeChoice::Dark, true);
        std::atomic<bool> stop = false;
        std::atomic<bool> mixed = false;
        std::thread reader([&] {
            while (!stop) {
                const DesktopSettings seen = store.Current();
                if (!(seen == a || seen == DesktopSettings()))
                    mixed = true;
            }
        });
        for (int i = 0; i < 50; ++i)
            store.Save(i % 2 ? DesktopSettings() : a);
        stop = true;
        reader.join();
        QVERIFY(!mixed);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

TARNWELL_TEST_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
