#pragma once

#include "core/http/HttpClient.h"

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <stop_token>

// The logging send that most callers of the HTTP client use.

namespace Tarnwell::Core::Diagnostics {

// The send that the Azure and AI-provider clients use for every request: one "Azure"
// log entry per request (method, host and path, status, duration), never the query,
// a header or a body.
class DiagnosticHttp
{
public:
    DiagnosticHttp() = delete;

    // The client's answer, unchanged, with its body already read; failures as
    // HttpClient::SendAsync gives them, unchanged. The client must outlive the call.
    static QCoro::Task<Http::HttpResponse> SendAsync(const Http::HttpClient &client, Http::HttpRequest request,
                                                     std::stop_token token = {});

private:
    static void Write(const QByteArray &method, const QUrl &address, int statusCode, qint64 elapsedMs);
    static void Failed(const QByteArray &method, const QUrl &address, qint64 elapsedMs, const std::exception &error);
    static QString Where(const QUrl &address);
};

}
