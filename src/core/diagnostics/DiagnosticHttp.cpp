#include "core/diagnostics/DiagnosticHttp.h"

#include "core/diagnostics/DiagnosticLog.h"

#include <QElapsedTimer>

#include <typeinfo>

namespace Tarnwell::Core::Diagnostics {

namespace {

qint64 roundedMs(const QElapsedTimer &timer)
{
    return (timer.nsecsElapsed() + 500'000) / 1'000'000;
}

}

QCoro::Task<Http::HttpResponse> DiagnosticHttp::SendAsync(const Http::HttpClient &client, Http::HttpRequest request,
                                                          std::stop_token token)
{
    QElapsedTimer started;
    started.start();
    const QByteArray method = request.Method;
    const QUrl address = request.Url;
    try {
        Http::HttpResponse response = co_await client.SendAsync(std::move(request), token);
        Write(method, address, response.StatusCode, roundedMs(started));
        co_return response;
    } catch (const std::exception &error) {
        const bool clientFailure =
            typeid(error) == typeid(Http::HttpRequestException) || typeid(error) == typeid(TimeoutException);
        if (clientFailure && !token.stop_requested())
            Failed(method, address, roundedMs(started), error);
        throw;
    }
}

void DiagnosticHttp::Write(const QByteArray &method, const QUrl &address, int statusCode, qint64 elapsedMs)
{
    DiagnosticLog::Write(QStringLiteral("Azure"), QString::fromLatin1(method) + u' ' + Where(address) + u' ' +
                                          QString::number(statusCode) + QStringLiteral(" in ") + QString::number(elapsedMs) +
                                          QStringLiteral(" ms"));
}

void DiagnosticHttp::Failed(const QByteArray &method, const QUrl &address, qint64 elapsedMs,
                            const std::exception &error)
{
    DiagnosticLog::Error(QStringLiteral("Azure"),
                         QString::fromLatin1(method) + u' ' + Where(address) + QStringLiteral(" after ") +
                             QString::number(elapsedMs) + QStringLiteral(" ms"),
                         error);
}

QString DiagnosticHttp::Where(const QUrl &address)
{
    if (address.isRelative()) {
        const QString text = address.toString();
        return text.left(text.indexOf(u'?') < 0 ? text.size() : text.indexOf(u'?'));
    }
    QString host = address.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const QString path = address.path(QUrl::FullyEncoded);
    return host + (path.isEmpty() ? QStringLiteral("/") : path);
}

}
