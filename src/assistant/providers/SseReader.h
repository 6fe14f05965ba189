#pragma once

#include "assistant/providers/SseEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroAsyncGenerator>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <stop_token>



namespace Tarnwell::Assistant::Providers {

// Reads a server-sent-event stream from bytes as they arrive: a chunk may end anywhere,
// also inside a character or between the CR and LF of a line end. Keeps only the
// unfinished line and the data lines of the event being read.
class SseReader
{
public:
    // The events completed by these bytes, in the order their dispatching lines came.
    QList<SseEvent> Feed(QByteArrayView bytes);
    // The stream has ended: its last line counts even without a line end, and an event
    // not yet dispatched is given too. The reader is then ready for a new stream.
    QList<SseEvent> Finish();

    // Every event of a whole stream.
    static QList<SseEvent> ReadAll(QByteArrayView bytes);

    // The events of an open stream, read as the caller asks for them, BufferSize bytes at
    // a time. The reading owns the stream and deletes it when it ends or is dropped. A
    // sequential stream with nothing to read yet is waited for until it has more, its
    // read channel finishes or it closes. The token stops a read in progress with
    // OperationCanceledException; a stream that fails to read throws IOException.
    static QCoro::AsyncGenerator<SseEvent> ReadAsync(std::unique_ptr<QIODevice> stream, std::stop_token token);

    static constexpr qint64 BufferSize = 1024;

private:
    enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

    void DetectEncoding(bool final);
    QString Decode(bool final);
    void Split(QStringView text, QList<SseEvent> &events);
    void TakeLine(QStringView line, QList<SseEvent> &events);
    void Dispatch(QList<SseEvent> &events);

    Encoding m_encoding = Encoding::Unknown;
    QByteArray m_pending; // bytes not decoded yet: a possible byte-order mark or a split character
    QString m_line;       // the line read so far
    bool m_afterCr = false;
    std::optional<QString> m_name;
    QStringList m_data;
};

}
