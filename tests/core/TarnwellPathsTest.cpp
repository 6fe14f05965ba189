#include "core/TarnwellPaths.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using Tarnwell::Core::TarnwellPaths;

class TarnwellPathsTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheDataHomeWithoutCreatingIt()
    {
        Tarnwell::Testing::TempDataFolder data;
        QCOMPARE(TarnwellPaths::AppDataFolder(), data.appDataFolder());
        QVERIFY(!QFileInfo::exists(data.appDataFolder()));
    }

    // Without a usable $XDG_DATA_HOME the folder is ~/.local/share/Tarnwell.
    void fallsBackToTheHomeFolder_data()
    {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<bool>("set");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("relative") << QByteArray("relative/share") << true;
    }

    void fallsBackToTheHomeFolder()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(bool, set);
        Tarnwell::Testing::TempDataFolder data; // puts $XDG_DATA_HOME back afterwards
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        if (set)
            qputenv("XDG_DATA_HOME", dataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        const QString folder = TarnwellPaths::AppDataFolder();
        qputenv("HOME", oldHome);
        QCOMPARE(folder, QDir(home.path()).filePath(QStringLiteral(".local/share/Tarnwell")));
    }
};

TARNWELL_TEST_MAIN(TarnwellPathsTest)
#include "TarnwellPathsTest.moc"
