#include "assistant/providers/SseReader.h"

#include "core/Errors.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <array>
#include <coroutine>
#include <functional>
#include <optional>

namespace Tarnwell::Assistant::Providers {

namespace {

constexpr QChar Replacement(QChar::ReplacementCharacter);

bool StartsWith(QByteArrayView bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    return true;
}

// The first bytes could still turn into a byte-order mark.
bool CouldBeMark(QByteArrayView bytes)
{
    static const std::array<QByteArrayView, 5> marks{
        QByteArrayView("\xEF\xBB\xBF"), QByteArrayView("\xFE\xFF"),
        QByteArrayView("\xFF\xFE\x00\x00", 4), QByteArrayView("\x00\x00\xFE\xFF", 4),
        QByteArrayView("\xFF\xFE")};
    // FF FE alone may still become the UTF-32 mark FF FE 00 00.
    for (QByteArrayView mark : marks)
        if (bytes.size() < mark.size() && mark.startsWith(bytes))
            return true;
    return false;
}

// The length of the part of UTF-8 bytes that ends on a whole character (or on bytes that
// are invalid whatever follows).
qsizetype WholeUtf8(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return back < length ? n - back : n;
    }
    return n;
}

void AppendCodePoint(QString &text, char32_t code)
{
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        text += Replacement;
        return;
    }
    const auto units = QChar::fromUcs4(code);
    text += QStringView(units);
}

void ThrowIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw Core::OperationCanceledException(QStringLiteral("The answer was not read to its end: it was stopped."));
}

// Whether a sequential stream can still bring more bytes.
bool MayGrow(QIODevice &stream, bool channelFinished)
{
    if (channelFinished || !stream.isOpen() || !stream.isReadable())
        return false;
    if (const auto *reply = qobject_cast<QNetworkReply *>(&stream))
        return !reply->isFinished();
    return true;
}

// Suspends until the stream has news (more bytes, its read channel finished, closing) or
// the token asks to stop. The coroutine is always resumed from the event loop, never
// inside the stream's own signal or inside the thread that asked to stop.
class NewsFrom
{
public:
    NewsFrom(QIODevice &stream, std::stop_token token)
        : m_stream(&stream), m_token(std::move(token))
    {
    }
    NewsFrom(const NewsFrom &) = delete;
    NewsFrom &operator=(const NewsFrom &) = delete;

    bool await_ready() const { return m_token.stop_requested() || m_stream->bytesAvailable() > 0; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        for (auto signal : {&QIODevice::readyRead, &QIODevice::readChannelFinished, &QIODevice::aboutToClose})
            QObject::connect(m_stream, signal, &m_context, [this] { Resume(); }, Qt::QueuedConnection);
        QObject::connect(m_stream, &QObject::destroyed, &m_context, [this] { Resume(); }, Qt::QueuedConnection);
        QObject *const context = &m_context;
        m_onStop.emplace(m_token, [context, this] {
            QMetaObject::invokeMethod(context, [this] { Resume(); }, Qt::QueuedConnection);
        });
    }

    void await_resume() const {}

private:
    void Resume()
    {
        if (m_resumed)
            return;
        m_resumed = true;
        QObject::disconnect(m_stream, nullptr, &m_context, nullptr);
        m_waiting.resume();
    }

    QPointer<QIODevice> m_stream;
    std::stop_token m_token;
    QObject m_context;
    std::coroutine_handle<> m_waiting;
    bool m_resumed = false;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};

}

QCoro::AsyncGenerator<SseEvent> SseReader::ReadAsync(std::unique_ptr<QIODevice> stream, std::stop_token token)
{
    // Connected before the first read, so a stream that finishes meanwhile is noticed.
    bool channelFinished = false;
    QObject watcher;
    QObject::connect(stream.get(), &QIODevice::readChannelFinished, &watcher, [&channelFinished] { channelFinished = true; });

    SseReader reader;
    char buffer[BufferSize];
    for (;;) {
        ThrowIfStopped(token);
        const qint64 got = stream->read(buffer, BufferSize);
        if (got < 0) {
            if (stream->isSequential() && !MayGrow(*stream, channelFinished))
                break;
            throw Core::IOException(QStringLiteral("The answer could not be read: ") + stream->errorString());
        }
        if (got == 0) {
            if (!stream->isSequential() || !MayGrow(*stream, channelFinished))
                break;
            co_await NewsFrom(*stream, token);
            continue;
        }
        const QList<SseEvent> events = reader.Feed(QByteArrayView(buffer, got));
        for (const SseEvent &event : events) {
            SseEvent copy = event;
            co_yield copy;
        }
    }
    const QList<SseEvent> last = reader.Finish();
    for (const SseEvent &event : last) {
        SseEvent copy = event;
        co_yield copy;
    }
}

QList<SseEvent> SseReader::Feed(QByteArrayView bytes)
{
    m_pending.append(bytes.data(), bytes.size());
    QList<SseEvent> events;
    DetectEncoding(false);
    if (m_encoding != Encoding::Unknown)
        Split(Decode(false), events);
    return events;
}

QList<SseEvent> SseReader::Finish()
{
    QList<SseEvent> events;
    DetectEncoding(true);
    Split(Decode(true), events);
    if (!m_line.isEmpty())
        TakeLine(m_line, events);
    Dispatch(events);
    *this = SseReader();
    return events;
}

QList<SseEvent> SseReader::ReadAll(QByteArrayView bytes)
{
    SseReader reader;
    QList<SseEvent> events = reader.Feed(bytes);
    events += reader.Finish();
    return events;
}

void SseReader::DetectEncoding(bool final)
{
    if (m_encoding != Encoding::Unknown)
        return;
    if (!final && CouldBeMark(m_pending))
        return;
    qsizetype mark = 0;
    m_encoding = Encoding::Utf8;
    if (StartsWith(m_pending, {0xEF, 0xBB, 0xBF})) {
        mark = 3;
    } else if (StartsWith(m_pending, {0xFF, 0xFE, 0x00, 0x00})) {
        m_encoding = Encoding::Utf32LE;
        mark = 4;
    } else if (StartsWith(m_pending, {0xFF, 0xFE})) {
        m_encoding = Encoding::Utf16LE;
        mark = 2;
    } else if (StartsWith(m_pending, {0xFE, 0xFF})) {
        m_encoding = Encoding::Utf16BE;
        mark = 2;
    } else if (StartsWith(m_pending, {0x00, 0x00, 0xFE, 0xFF})) {
        m_encoding = Encoding::Utf32BE;
        mark = 4;
    }
    m_pending.remove(0, mark);
}

QString SseReader::Decode(bool final)
{
    QString text;
    qsizetype used = 0;
    const auto byteAt = [&](qsizetype i) { return char32_t(static_cast<unsigned char>(m_pending[i])); };
    switch (m_encoding) {
    case Encoding::Unknown:
        return text;
    case Encoding::Utf8:
        used = WholeUtf8(m_pending);
        text = QString::fromUtf8(m_pending.constData(), used);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool little = m_encoding == Encoding::Utf16LE;
        for (; used + 2 <= m_pending.size(); used += 2) {
            const char32_t unit = little ? byteAt(used) | byteAt(used + 1) << 8 : byteAt(used) << 8 | byteAt(used + 1);
            text += QChar(char16_t(unit));
        }
        break;
    }
    case Encoding::Utf32LE:
    case Encoding::Utf32BE: {
        const bool little = m_encoding == Encoding::Utf32LE;
        for (; used + 4 <= m_pending.size(); used += 4) {
            const char32_t code = little
                ? byteAt(used) | byteAt(used + 1) << 8 | byteAt(used + 2) << 16 | byteAt(used + 3) << 24
                : byteAt(used) << 24 | byteAt(used + 1) << 16 | byteAt(used + 2) << 8 | byteAt(used + 3);
            AppendCodePoint(text, code);
        }
        break;
    }
    }
    m_pending.remove(0, used);
    if (final && !m_pending.isEmpty()) {
        // A character cut off by the end of the stream counts as one bad character.
        text += Replacement;
        m_pending.clear();
    }
    return text;
}

void SseReader::Split(QStringView text, QList<SseEvent> &events)
{
    qsizetype start = 0;
    if (m_afterCr && !text.isEmpty()) {
        // The LF of a CR LF that was split between two chunks.
        m_afterCr = false;
        if (text.front() == u'\n')
            start = 1;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        m_line += text.sliced(start, i - start);
        TakeLine(m_line, events);
        m_line.clear();
        if (c == u'\r') {
            if (i + 1 < text.size()) {
                if (text[i + 1] == u'\n')
                    ++i;
            } else {
                m_afterCr = true;
            }
        }
        start = i + 1;
    }
    m_line += text.sliced(start);
}

void SseReader::TakeLine(QStringView line, QList<SseEvent> &events)
{
    if (line.isEmpty()) {
        Dispatch(events);
        return;
    }
    if (line.startsWith(u':'))
        return;
    if (line.startsWith(u"event:")) {
        m_name = line.sliced(6).trimmed().toString();
        return;
    }
    if (line.startsWith(u"data:")) {
        QStringView rest = line.sliced(5);
        while (!rest.isEmpty() && rest.front().isSpace())
            rest = rest.sliced(1);
        m_data.append(rest.toString());
    }
    // Other fields (id, retry) and lines without a field name are of no use here.
}

void SseReader::Dispatch(QList<SseEvent> &events)
{
    if (!m_data.isEmpty())
        events.append(SseEvent{m_name, m_data.join(u'\n')});
    m_name.reset();
    m_data.clear();
}

}
