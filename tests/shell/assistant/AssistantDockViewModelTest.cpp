#include "shell/assistant/AssistantDockViewModel.h"
#include "support/FileBytes.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using Tarnwell::Desktop::ViewModels::AssistantDockViewModel;
using Tarnwell::Testing::TempDataFolder;

using Tarnwell::Testing::ReadBytes;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}

class AssistantDockViewModelTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString widthFile() const { return m_dir.filePath(QStringLiteral("assistant-dock.txt")); }

private slots:
    void init()
    {
        QFile::remove(widthFile());
    }

    void theWidthFileIsInTheDataFolder()
    {
        // The first use in this process fixes the path, so the folder is set first.
        TempDataFolder data;
        QCOMPARE(AssistantDockViewModel::WidthFile(), QDir(data.appDataFolder()).filePath("assistant-dock.txt"));
        AssistantDockViewModel::SaveWidth(523.6);
        QCOMPARE(ReadBytes(data.filePath("assistant-dock.txt")), QByteArray("524"));
        QCOMPARE(AssistantDockViewModel::LoadWidth(), 524.0);
        AssistantDockViewModel dock;
        QCOMPARE(dock.WidthFilePath(), AssistantDockViewModel::WidthFile());
        QCOMPARE(dock.Width(), 524.0);
    }

    void loadsTheStoredWidth_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("width");
        QTest::newRow("whole number") << QByteArray("523") << 523.0;
        QTest::newRow("fraction kept") << QByteArray("523.6") << 523.6;
        QTest::newRow("white space around") << QByteArray(" \t523\r\n") << 523.0;
        QTest::newRow("sign") << QByteArray("+450") << 450.0;
        QTest::newRow("exponent") << QByteArray("1.2e3") << 1200.0;
        QTest::newRow("the minimum") << QByteArray("300") << 300.0;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "510") << 510.0;
        QTest::newRow("below the minimum") << QByteArray("250") << 400.0;
        QTest::newRow("just below the minimum") << QByteArray("299.99") << 400.0;
        QTest::newRow("negative") << QByteArray("-500") << 400.0;
        QTest::newRow("not a number") << QByteArray("wide") << 400.0;
        QTest::newRow("number then text") << QByteArray("523px") << 400.0;
        QTest::newRow("empty") << QByteArray("") << 400.0;
        QTest::newRow("two numbers") << QByteArray("523 600") << 400.0;
        QTest::newRow("decimal comma") << QByteArray("523,6") << 400.0;
        QTest::newRow("group separator") << QByteArray("1,000") << 400.0;
        QTest::newRow("infinity") << QByteArray("inf") << 400.0;
        QTest::newRow("not finite") << QByteArray("1e999") << 400.0;
        QTest::newRow("nan") << QByteArray("nan") << 400.0;
        QTest::newRow("binary") << QByteArray("\x00\xff\x10", 3) << 400.0;
    }

    void loadsTheStoredWidth()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, width);
        writeBytes(widthFile(), content);
        QCOMPARE(AssistantDockViewModel::LoadWidth(widthFile()), width);
        AssistantDockViewModel dock(widthFile());
        QCOMPARE(dock.Width(), width);
        // Reading never touches the file, not even a damaged one.
        QCOMPARE(ReadBytes(widthFile()), content);
    }

    void aMissingOrUnreadableFileGivesTheDefault()
    {
        QCOMPARE(AssistantDockViewModel::LoadWidth(widthFile()), 400.0);
        // A folder where the file should be cannot be read as one.
        QVERIFY(QDir(m_dir.path()).mkpath("folder.txt"));
        QCOMPARE(AssistantDockViewModel::LoadWidth(m_dir.filePath("folder.txt")), 400.0);
    }

    void savesAWholeNumberWithoutALineEnd_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("rounds up") << 523.6 << QByteArray("524");
        QTest::newRow("rounds down") << 523.4 << QByteArray("523");
        QTest::newRow("half to even, down") << 522.5 << QByteArray("522");
        QTest::newRow("half to even, up") << 523.5 << QByteArray("524");
        QTest::newRow("large") << 123456.0 << QByteArray("123456");
    }

    void savesAWholeNumberWithoutALineEnd()
    {
        QFETCH(double, width);
        QFETCH(QByteArray, content);
        AssistantDockViewModel::SaveWidth(widthFile(), width);
        QCOMPARE(ReadBytes(widthFile()), content);
        // Only the file itself is left behind.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"assistant-dock.txt"});
    }

    void savingCreatesTheFolder()
    {
        const QString path = m_dir.filePath("new/folder/assistant-dock.txt");
        AssistantDockViewModel::SaveWidth(path, 450);
        QCOMPARE(ReadBytes(path), QByteArray("450"));
    }

    void aFileThatCannotBeWrittenIsPassedOver()
    {
        // The file's folder is a file: every write fails, and nothing is thrown.
        writeBytes(m_dir.filePath("blocker"), "x");
        const QString path = m_dir.filePath("blocker/assistant-dock.txt");
        AssistantDockViewModel dock(path);
        dock.DragStep(-50, -1);
        dock.DragEnd();
        QCOMPARE(dock.Width(), 450.0);
        QCOMPARE(ReadBytes(m_dir.filePath("blocker")), QByteArray("x"));
        // A target that is a folder cannot be replaced either.
        QVERIFY(QDir(m_dir.path()).mkpath("taken"));
        AssistantDockViewModel::SaveWidth(m_dir.filePath("taken"), 500);
        QVERIFY(QFileInfo(m_dir.filePath("taken")).isDir());
    }

    void maximumFollowsTheWindow_data()
    {
        QTest::addColumn<double>("windowWidth");
        QTest::addColumn<double>("maximum");
        QTest::newRow("wide window") << 1000.0 << 640.0;
        QTest::newRow("exactly the reserve plus the minimum") << 660.0 << 300.0;
        QTest::newRow("narrow window") << 500.0 << 300.0;
        QTest::newRow("empty window") << 0.0 << 300.0;
        QTest::newRow("no window") << -1.0 << qInf();
    }

    void maximumFollowsTheWindow()
    {
        QFETCH(double, windowWidth);
        QFETCH(double, maximum);
        QCOMPARE(AssistantDockViewModel::MaximumWidth(windowWidth), maximum);
    }

    void draggingResizesWithinTheLimits_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("windowWidth");
        QTest::addColumn<double>("width");
        QTest::newRow("left widens") << 400.0 << -100.0 << 1200.0 << 500.0;
        QTest::newRow("right narrows") << 500.0 << 120.5 << 1200.0 << 379.5;
        QTest::newRow("not below 300") << 400.0 << 250.0 << 1200.0 << 300.0;
        QTest::newRow("not beyond the window less 360") << 400.0 << -900.0 << 1000.0 << 640.0;
        QTest::newRow("narrow window keeps 300") << 400.0 << -200.0 << 500.0 << 300.0;
        QTest::newRow("narrow window, drag right") << 400.0 << 200.0 << 500.0 << 300.0;
        QTest::newRow("no window, no maximum") << 400.0 << -5000.0 << -1.0 << 5400.0;
        QTest::newRow("a wide start is clamped at the first step") << 900.0 << 0.0 << 1000.0 << 640.0;
    }

    void draggingResizesWithinTheLimits()
    {
        QFETCH(double, start);
        QFETCH(double, delta);
        QFETCH(double, windowWidth);
        QFETCH(double, width);
        writeBytes(widthFile(), QByteArray::number(start));
        AssistantDockViewModel dock(widthFile());
        QCOMPARE(dock.Width(), start);
        dock.DragStep(delta, windowWidth);
        QCOMPARE(dock.Width(), width);
    }

    void stepsAddUpAndOnlyTheEndOfADragIsSaved()
    {
        writeBytes(widthFile(), "523.6");
        AssistantDockViewModel dock(widthFile());
        QCOMPARE(dock.Width(), 523.6);
        QSignalSpy changed(&dock, &AssistantDockViewModel::widthChanged);
        dock.DragStep(-40, 1400);
        dock.DragStep(-60, 1400);
        QCOMPARE(dock.Width(), 623.6);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ReadBytes(widthFile()), QByteArray("523.6"));
        dock.DragStep(0, 1400);
        QCOMPARE(changed.count(), 2);
        dock.DragEnd();
        QCOMPARE(ReadBytes(widthFile()), QByteArray("624"));
        // The width on screen keeps its fraction until the next start.
        QCOMPARE(dock.Width(), 623.6);
        QCOMPARE(AssistantDockViewModel(widthFile()).Width(), 624.0);
    }

    void poppingOutAndDockingBack()
    {
        writeBytes(widthFile(), "450");
        AssistantDockViewModel dock(widthFile());
        QSignalSpy popped(&dock, &AssistantDockViewModel::isPoppedOutChanged);

        QVERIFY(dock.PopOut());
        QVERIFY(dock.IsPoppedOut());
        QCOMPARE(dock.Width(), 0.0);
        QCOMPARE(popped.count(), 1);

        // A second request only brings the open window to the front.
        QVERIFY(!dock.PopOut());
        QCOMPARE(popped.count(), 1);

        // Drags cannot happen with the frame hidden; they change nothing if they come.
        dock.DragStep(-100, 1000);
        dock.DragEnd();
        QCOMPARE(dock.Width(), 0.0);
        QCOMPARE(ReadBytes(widthFile()), QByteArray("450"));

        dock.DockBack();
        QVERIFY(!dock.IsPoppedOut());
        QCOMPARE(dock.Width(), 450.0);
        QCOMPARE(popped.count(), 2);
        // Docking back writes nothing.
        QCOMPARE(ReadBytes(widthFile()), QByteArray("450"));

        dock.DockBack();
        QCOMPARE(popped.count(), 2);
        QCOMPARE(dock.Width(), 450.0);
    }

    void theWidthAfterADragComesBackAfterAPopOut()
    {
        AssistantDockViewModel dock(widthFile());
        dock.DragStep(-77, 2000);
        dock.DragEnd();
        QVERIFY(dock.PopOut());
        dock.DockBack();
        QCOMPARE(dock.Width(), 477.0);
        QCOMPARE(ReadBytes(widthFile()), QByteArray("477"));
    }
};

TARNWELL_TEST_MAIN(AssistantDockViewModelTest)
#include "AssistantDockViewModelTest.moc"
