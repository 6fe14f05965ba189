#include "assistant/providers/SseReader.h"
#include "support/TestMain.h"

using namespace Tarnwell::Assistant::Providers;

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
};

TARNWELL_TEST_MAIN(SseReaderTest)
#include "SseReaderTest.moc"
