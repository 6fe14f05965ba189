#include "assistant/providers/FakeProvider.h"
#include "assistant/providers/SseReader.h"
#include "core/Errors.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QPointer>
#include <QTimer>

using namespace Tarnwell::Assistant::Providers;
using Tarnwell::Testing::Await;
using Tarnwell::Testing::ErrorOf;

namespace {

SseEvent Event(QString data, std::optional<QString> name = std::nullopt)
{
    return SseEvent{std::move(name), std::move(data)};
}

// One line per event, line ends shown, so a failed comparison reads plainly.
QString Describe(const QList<SseEvent> &events)
{
    QString text;
    for (const SseEvent &e : events) {
        QString data = e.Data;
        data.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
        text += (e.Name ? u'[' + *e.Name + u']' : QStringLiteral("(no name)")) + u' ' + data + u'\n';
    }
    return text;
}

QByteArray Utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char high = char(u >> 8), low = char(u & 0xFF);
        bytes += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1} : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return bytes;
}

// A stream that gets its bytes over time, like a socket.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }

    void Push(const QByteArray &bytes)
    {
        m_pending += bytes;
        emit readyRead();
    }
    void End() { emit readChannelFinished(); }
    void Fail(const QString &problem) { m_failure = problem; emit readyRead(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_failure.isEmpty()) {
            setErrorString(m_failure);
            return -1;
        }
        const qint64 n = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pending;
    QString m_failure;
};

std::unique_ptr<QIODevice> BufferOf(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// The events of a reading, stopping after `most` of them when that is not negative.
QCoro::Task<QList<SseEvent>> Collect(QCoro::AsyncGenerator<SseEvent> events, int most = -1)
{
    QList<SseEvent> got;
    for (auto event = co_await events.begin(); event != events.end(); co_await ++event) {
        got.append(*event);
        if (got.size() == most)
            break;
    }
    co_return got;
}

}

class SseReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsEvents_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("events");
        auto row = [](const char *name, const QByteArray &stream, const QList<SseEvent> &events) {
            QTest::newRow(name) << stream << Describe(events);
        };

        row("empty stream", "", {});
        row("blank lines only", "\n\n\r\n\r", {});
        row("two data lines, leading blanks dropped", "data: a\ndata:   b\n\n", {Event("a\nb")});
        row("named events", "event: message_start\ndata: {\"a\":1}\n\nevent:delta\ndata:x\n\n",
            {Event("{\"a\":1}", "message_start"), Event("x", "delta")});
        row("name trimmed, the later event line wins", "event:  first \nevent:\tsecond  \ndata: x\n\n", {Event("x", "second")});
        row("empty name", "event:\ndata: x\n\n", {Event("x", QString())});
        row("no final blank line", "data: a\n\ndata: last", {Event("a"), Event("last")});
        row("no final line end after a blank-less event", "data: a\ndata: b\n", {Event("a\nb")});
        row("name without data yields nothing and does not carry over",
            "event: message_start\n\ndata: x\n\n", {Event("x")});
        row("name at the end without data", "data: a\n\nevent: ping\n", {Event("a")});
        row("comments change nothing", ": keep-alive\ndata: a\n: another\n\n:\n\ndata: b\n\n", {Event("a"), Event("b")});
        row("Event with a capital is ignored", "Event: x\ndata: a\n\n", {Event("a")});
        row("Data with a capital is ignored", "Data: a\ndata: b\n\n", {Event("b")});
        row("id, retry and lines without a colon ignored", "id: 7\nretry: 1000\ndata\nhello\ndata: a\n\n", {Event("a")});
        row("data alone is an empty line", "data:\n\n", {Event("")});
        row("two empty data lines", "data:\ndata:\n\n", {Event("\n")});
        row("all leading white space dropped, trailing kept", "data:\t \t x y \n\n", {Event("x y ")});
        row("colon inside data kept", "data: {\"k\": \"v\"}\n\n", {Event("{\"k\": \"v\"}")});
        row("CR LF line ends", "event: e\r\ndata: a\r\ndata: b\r\n\r\n", {Event("a\nb", "e")});
        row("CR line ends", "event: e\rdata: a\rdata: b\r\rdata: c\r", {Event("a\nb", "e"), Event("c")});
        row("mixed line ends", "data: a\r\n\ndata: b\r\rdata: c\n\r\n", {Event("a"), Event("b"), Event("c")});
        row("CR CR LF is two line ends", "data: a\r\r\ndata: b\n\n", {Event("a"), Event("b")});
        row("multibyte text", "data: h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80\n\n",
            {Event(QStringLiteral("h\u00e9llo \u2713 ") + QString::fromUcs4(U"\U0001F600"))});
        row("byte-order mark", "\xEF\xBB\xBF" "data: a\n\n", {Event("a")});
        row("invalid byte replaced", "data: a\xFF" "b\n\n", {Event(QStringLiteral("a\uFFFDb"))});
        row("character cut off by the end", "data: a\xE2\x9C", {Event(QStringLiteral("a\uFFFD"))});
        row("UTF-16 LE by its mark", Utf16(QStringLiteral("data: \u00e9\r\n\r\n"), true), {Event(QStringLiteral("\u00e9"))});
        row("UTF-16 BE by its mark", Utf16(QStringLiteral("event: x\ndata: y\n\n"), false), {Event("y", "x")});
    }

    void readsEvents()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, events);

        QCOMPARE(Describe(SseReader::ReadAll(stream)), events);

        // Split in two at every byte offset: the chunk boundary changes nothing.
        for (qsizetype at = 0; at <= stream.size(); ++at) {
            SseReader reader;
            QList<SseEvent> read = reader.Feed(stream.first(at));
            read += reader.Feed(stream.sliced(at));
            read += reader.Finish();
            QVERIFY2(Describe(read) == events, qPrintable(QStringLiteral("split at %1: %2").arg(at).arg(Describe(read))));
        }

        // One byte at a time.
        SseReader reader;
        QList<SseEvent> read;
        for (char byte : stream)
            read += reader.Feed(QByteArrayView(&byte, 1));
        read += reader.Finish();
        QCOMPARE(Describe(read), events);
    }

    void eventsComeAsSoonAsTheirBlankLineEnds()
    {
        SseReader reader;
        QCOMPARE(reader.Feed("data: a\n").size(), 0);
        QCOMPARE(Describe(reader.Feed("\n")), Describe({Event("a")}));
        // A CR ends the line at once; the reader does not wait to see whether LF follows.
        QCOMPARE(reader.Feed("data: b\r\n").size(), 0);
        QCOMPARE(Describe(reader.Feed("\r")), Describe({Event("b")}));
        // ... and the LF that does follow is not another blank line.
        QCOMPARE(reader.Feed("\ndata: c\n").size(), 0);
        QCOMPARE(Describe(reader.Finish()), Describe({Event("c")}));
    }

    void finishStartsAFreshStream()
    {
        SseReader reader;
        reader.Feed("event: old\ndata: a");
        QCOMPARE(Describe(reader.Finish()), Describe({Event("a", "old")}));
        QCOMPARE(Describe(reader.Feed("\xEF\xBB\xBF" "data: b\n\n")), Describe({Event("b")}));
        QCOMPARE(reader.Finish().size(), 0);
    }

    void manyEventsInOneChunkKeepTheirOrder()
    {
        QByteArray stream;
        QList<SseEvent> expected;
        for (int i = 0; i < 500; ++i) {
            stream += "event: delta\ndata: " + QByteArray::number(i) + "\n\n";
            expected.append(Event(QString::number(i), "delta"));
        }
        QCOMPARE(Describe(SseReader::ReadAll(stream)), Describe(expected));
    }

    void readAsyncReadsAWholeStreamAndDeletesIt()
    {
        // Events longer than one read, and line ends split between two reads.
        QByteArray stream = "\xEF\xBB\xBF: keep-alive\r\n";
        for (int i = 0; i < 40; ++i)
            stream += "event: delta\r\ndata: " + QByteArray(37 + i * 13, char('a' + i % 26)) + "\r\n\r\n";
        stream += "data: last";
        auto buffer = BufferOf(stream);
        QPointer<QIODevice> watched = buffer.get();
        const QList<SseEvent> events = Await(Collect(SseReader::ReadAsync(std::move(buffer), {})));
        QCOMPARE(Describe(events), Describe(SseReader::ReadAll(stream)));
        QCOMPARE(events.size(), 41);
        QVERIFY(watched.isNull());
    }

    void readAsyncStoppedEarlyDeletesTheStream()
    {
        auto buffer = BufferOf("data: 1\n\ndata: 2\n\ndata: 3\n\n");
        QPointer<QIODevice> watched = buffer.get();
        const QList<SseEvent> events = Await(Collect(SseReader::ReadAsync(std::move(buffer), {}), 1));
        QCOMPARE(Describe(events), Describe({Event("1")}));
        QVERIFY(watched.isNull());
    }

    void readAsyncWaitsForASequentialStream()
    {
        auto device = std::make_unique<TrickleDevice>();
        TrickleDevice *trickle = device.get();
        QTimer::singleShot(20, trickle, [trickle] { trickle->Push("data: a"); });
        QTimer::singleShot(40, trickle, [trickle] { trickle->Push("b\n\ndata: c\n"); });
        QTimer::singleShot(60, trickle, [trickle] { trickle->End(); });
        const QList<SseEvent> events = Await(Collect(SseReader::ReadAsync(std::move(device), {})));
        QCOMPARE(Describe(events), Describe({Event("ab"), Event("c")}));
    }

    void readAsyncStopsWhenAskedWhileWaiting()
    {
        std::stop_source stop;
        auto device = std::make_unique<TrickleDevice>();
        QPointer<QIODevice> watched = device.get();
        device->Push("data: a\n\n");
        QTimer::singleShot(30, [&stop] { stop.request_stop(); });
        QString type;
        const QString message = ErrorOf(Collect(SseReader::ReadAsync(std::move(device), stop.get_token())), &type);
        QCOMPARE(type, QStringLiteral("Tarnwell::Core::OperationCanceledException"));
        QVERIFY2(!message.isEmpty(), qPrintable(message));
        QVERIFY(watched.isNull());

        // Asked before the first read: nothing is read.
        QCOMPARE(ErrorOf(Collect(SseReader::ReadAsync(BufferOf("data: x\n\n"), stop.get_token())), &type), message);
    }

    void readAsyncPassesOnAReadFailure()
    {
        auto device = std::make_unique<TrickleDevice>();
        TrickleDevice *trickle = device.get();
        trickle->Push("data: a\n\n");
        QTimer::singleShot(20, trickle, [trickle] { trickle->Fail(QStringLiteral("the disk went away")); });
        QString type;
        const QString message = ErrorOf(Collect(SseReader::ReadAsync(std::move(device), {})), &type);
        QCOMPARE(type, QStringLiteral("Tarnwell::Core::IOException"));
        QCOMPARE(message, QStringLiteral("The answer could not be read: the disk went away"));
    }
};

TARNWELL_TEST_MAIN(SseReaderTest)
#include "SseReaderTest.moc"
