#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tarnwell::Core::Http {

// What a bounded GET saw. The body is whatever arrived within the cap, whatever the
// status; it is empty when the answer was too large.
struct BoundedGetResult {
    // Zero when no answer arrived at all.
    int StatusCode = 0;
    // The transfer's error; TimeoutError when the time limit ended it.
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    QByteArray Body;
    bool TimedOut = false;
    // The declared length (of an answer that is not a redirect) or the bytes read
    // passed the cap; the transfer was cut off there.
    bool TooLarge = false;
    // The redirect filter turned a target down; the transfer was cut off there.
    bool RedirectRefused = false;

    bool IsSuccessStatusCode() const { return StatusCode >= 200 && StatusCode <= 299; }
};

struct BoundedGetOptions {
    // The largest body read into memory; zero or negative means no cap.
    qint64 MaxBodyBytes = 0;
    // Limit on the whole exchange; zero or negative means no limit.
    std::chrono::milliseconds Timeout{0};
    // Asked before each redirect is followed (after the request's own redirect policy);
    // empty accepts every target that policy lets through.
    std::function<bool(const QUrl &)> AcceptRedirect;
    // The message of the OperationCanceledException a stop ends the request with.
    QString StoppedText = QStringLiteral("The request was stopped.");
};

// A GET for small answers from servers the program does not control: the body is
// capped in memory, the exchange has a time limit, and the caller can stop it. Size,
// time and refused redirects are outcomes, not errors; only a stop throws
// (OperationCanceledException, also when the token has already stopped).
//
// Threads: runs in the calling thread, which must run a Qt event loop and own the
// manager. The stop may come from any thread.
class BoundedGet
{
public:
    BoundedGet() = delete;

    // Qt reads no further from the socket while this much is unread, so a body never
    // sits in memory much beyond the cap.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    // The manager must outlive the call.
    static QCoro::Task<BoundedGetResult> SendAsync(QNetworkAccessManager &client, QNetworkRequest request,
                                                   BoundedGetOptions options, std::stop_token token = {});
};

}
