#include "core/http/BoundedGet.h"

#include "core/Errors.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace Tarnwell::Core::Http {

namespace {

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// What the reply's handlers saw while the request ran.
struct ReadState {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool redirectRefused = false;
};

int StatusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}

QCoro::Task<BoundedGetResult> BoundedGet::SendAsync(QNetworkAccessManager &client, QNetworkRequest request,
                                                    BoundedGetOptions options, std::stop_token token)
{
    if (token.stop_requested())
        throw OperationCanceledException(options.StoppedText);
    const qint64 cap = options.MaxBodyBytes;
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(client.get(request));
    QNetworkReply *raw = reply.get();
    raw->setReadBufferSize(ReadBufferBytes);
    auto state = std::make_shared<ReadState>();

    if (options.AcceptRedirect) {
        // Emitted before the next request goes out, so aborting here stops it.
        QObject::connect(raw, &QNetworkReply::redirected, raw,
                         [raw, state, accept = options.AcceptRedirect](const QUrl &target) {
                             if (accept(target))
                                 return;
                             state->redirectRefused = true;
                             raw->abort();
                         });
    }
    if (cap > 0) {
        // A declared size above the cap is refused before any body byte is read, and an
        // undeclared one as soon as the bytes read pass it. A redirect's own body is
        // never the answer.
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, state, cap] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            const int status = StatusOf(*raw);
            if ((status < 300 || status > 399) && length.isValid() && length.toLongLong() > cap) {
                state->tooLarge = true;
                raw->abort();
            }
        });
    }
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, state, cap] {
        if (state->tooLarge)
            return;
        state->body += raw->readAll();
        if (cap > 0 && state->body.size() > cap) {
            state->tooLarge = true;
            state->body.clear();
            raw->abort();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, raw, [raw, state] {
        state->timedOut = true;
        raw->abort();
    });
    if (options.Timeout.count() > 0)
        limit.start(options.Timeout);
    {
        // The reply is only touched on its own thread.
        std::stop_callback onStop(token, [raw] {
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        co_await raw;
    }
    limit.stop();

    if (token.stop_requested())
        throw OperationCanceledException(options.StoppedText);
    BoundedGetResult result;
    result.StatusCode = StatusOf(*raw);
    result.Error = state->timedOut ? QNetworkReply::TimeoutError : raw->error();
    result.TimedOut = state->timedOut;
    result.TooLarge = state->tooLarge;
    result.RedirectRefused = state->redirectRefused;
    if (!state->tooLarge) {
        state->body += raw->readAll();
        if (cap > 0 && state->body.size() > cap) {
            result.TooLarge = true;
            state->body.clear();
        }
    }
    result.Body = std::move(state->body);
    co_return result;
}

}
