#include "shell/settings/StoreFile.h"

#include "core/Errors.h"
#include "support/FileBytes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using Tarnwell::Desktop::Settings::StoreFile;

using Tarnwell::Testing::ReadBytes;
using Tarnwell::Testing::WriteBytes;

class StoreFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    void writesUtf8WithoutByteOrderMarkAndCreatesFolders()
    {
        const QString path = m_dir->filePath(QStringLiteral("a/b/lists.json"));
        StoreFile::Write(path, QString::fromUtf8("caf\xC3\xA9\r\n"));
        QCOMPARE(ReadBytes(path), QByteArray("caf\xC3\xA9\r\n"));
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("lists.json")});
    }

    void replacesAnExistingFile()
    {
        const QString path = m_dir->filePath(QStringLiteral("lists.json"));
        WriteBytes(path, "old content that is longer");
        StoreFile::Write(path, QStringLiteral("new"));
        QCOMPARE(ReadBytes(path), QByteArray("new"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("lists.json")});
    }

    void aFailedMoveLeavesTheTargetAndNoTemporaryFile()
    {
        // A folder in the target's place cannot be replaced by a file.
        const QString path = m_dir->filePath(QStringLiteral("lists.json"));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, StoreFile::Write(path, QStringLiteral("new")));
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aFolderThatCannotBeMadeThrows()
    {
        WriteBytes(m_dir->filePath(QStringLiteral("file")), "x");
        const QString path = m_dir->filePath(QStringLiteral("file/sub/lists.json"));
        try {
            StoreFile::Write(path, QStringLiteral("new"));
            QFAIL("no exception");
        } catch (const Tarnwell::Core::IOException &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Could not create the folder ")),
                     qPrintable(error.message()));
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file")});
    }

    void keepDamagedCopiesAndReplacesAnOlderCopy()
    {
        const QString path = m_dir->filePath(QStringLiteral("desktop.json"));
        WriteBytes(path + QStringLiteral(".damaged"), "an older copy that is longer");
        WriteBytes(path, "{,");
        StoreFile::KeepDamaged(path);
        QCOMPARE(ReadBytes(path + QStringLiteral(".damaged")), QByteArray("{,"));
        QCOMPARE(ReadBytes(path), QByteArray("{,"));
    }

    void keepDamagedSwallowsAFailedCopy()
    {
        const QString path = m_dir->filePath(QStringLiteral("desktop.json"));
        WriteBytes(path, "{,");
        QVERIFY(QDir().mkpath(path + QStringLiteral(".damaged/inside")));
        StoreFile::KeepDamaged(path);
        StoreFile::KeepDamaged(m_dir->filePath(QStringLiteral("missing.json")));
        QCOMPARE(ReadBytes(path), QByteArray("{,"));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing.json.damaged"))));
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

TARNWELL_TEST_MAIN(StoreFileTest)
#include "StoreFileTest.moc"
