#include "core/AtomicFile.h"
#include "core/Errors.h"
#include "support/FullDisk.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using Tarnwell::Core::AtomicFile;
using Tarnwell::Core::IOException;
using Tarnwell::Testing::FullDisk;

namespace {

const QString What = QStringLiteral("Cannot write the file %1 (%2).");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
    void writesANewFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.json"));
        AtomicFile::Write(path, "{}\r\n", What);
        QCOMPARE(readAll(path), QByteArray("{}\r\n"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("new.json")});
    }

    void replacesAFileKeepingItsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.json"));
        writePlain(path, "a much longer old content than the new one");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

        AtomicFile::Write(path, "new", What);

        QCOMPARE(readAll(path), QByteArray("new"));
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("kept.json")});
    }

    void aLinkStaysAndItsFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.json"));
        const QString link = dir.filePath(QStringLiteral("link.json"));
        writePlain(real, "old");
        QVERIFY(QFile::link(real, link));

        AtomicFile::Write(link, "new", What);

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("new"));
    }

    void failuresNameTheSystemsReasonAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("parent is a file") << QStringLiteral("file/x.json") << QStringLiteral("Not a directory");
        QTest::newRow("missing folder") << QStringLiteral("missing/x.json") << QStringLiteral("No such file or directory");
        QTest::newRow("target is a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    }

    void failuresNameTheSystemsReasonAndLeaveNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        writePlain(dir.filePath(QStringLiteral("file")), "keep");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(target);
        try {
            AtomicFile::Write(path, "new", What);
            QFAIL("no error");
        } catch (const IOException &error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot write the file ") + path + QStringLiteral(" (") + reason + QStringLiteral(")."));
        }
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("file")});
        QVERIFY(namesIn(dir.filePath(QStringLiteral("folder"))).isEmpty());
        QCOMPARE(readAll(dir.filePath(QStringLiteral("file"))), QByteArray("keep"));
    }

    void aFullDiskLeavesTheOldFile()
    {
        FullDisk disk;
        QVERIFY(disk.isValid());
        const QString path = disk.filePath(QStringLiteral("project.json"));
        const QByteArray old = QByteArray("{ \"old\": true }\r\n");
        writePlain(path, old);
        disk.fill();

        const QByteArray larger(64 * 1024, 'n');
        try {
            AtomicFile::Write(path, larger, What);
            QFAIL("no error");
        } catch (const IOException &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Cannot write the file ") + path + QStringLiteral(" (") + disk.reason() + QStringLiteral(")."));
        }
        QCOMPARE(readAll(path), old);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("project.json")});
    }
};

TARNWELL_TEST_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
