#include "core/Errors.h"
#include "core/clipboard/ClipboardWriter.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <optional>
#include <thread>

using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Core::Clipboard::ClipboardWriter;
using Tarnwell::Testing::ChildProcess;

// Runs before any application object exists.
TARNWELL_CHILD_BODY(clipboardWithoutApplication)
{
    try {
        ClipboardWriter::SetText(QStringLiteral("x"));
    } catch (const InvalidOperationException &e) {
        return e.message() == QStringLiteral("The clipboard is not available.") ? 0 : 1;
    }
    return 2;
}

class ClipboardWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void placesTheTextWithTheHistoryHint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("SELECT 1;\r\nGO");
        QTest::newRow("empty") << QStringLiteral("");
        // Characters outside the Basic Multilingual Plane travel as their surrogate pairs.
        QTest::newRow("surrogate pairs") << QString::fromUtf16(u"x \U0001F600 \U00010348 y");
    }

    void placesTheTextWithTheHistoryHint()
    {
        QFETCH(QString, text);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("previous"));

        QVERIFY(ClipboardWriter::SetText(text));

        const QMimeData *content = clipboard->mimeData();
        QVERIFY(content);
        QVERIFY(content->hasText());
        QCOMPARE(content->text(), text);
        QCOMPARE(content->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    }

    void failsWithoutAnApplication()
    {
        const auto result = ChildProcess::run(QStringLiteral("clipboardWithoutApplication"));
        QVERIFY2(!result.crashed, result.errorOutput.constData());
        QCOMPARE(result.exitCode, 0);
    }

    void refusesOtherThreadsAndLeavesTheClipboardAlone()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("previous"));
        std::optional<QString> error;
        std::thread worker([&] {
            try {
                ClipboardWriter::SetText(QStringLiteral("from a worker"));
            } catch (const InvalidOperationException &e) {
                error = e.message();
            }
        });
        worker.join();
        QCOMPARE(error, std::optional<QString>(QStringLiteral("The clipboard can only be used from the user interface thread.")));
        QCOMPARE(clipboard->text(), QStringLiteral("previous"));
    }
};

TARNWELL_GUI_TEST_MAIN(ClipboardWriterTest)
#include "ClipboardWriterTest.moc"
