#pragma once

// A loopback HTTPS stand-in for a model provider, with the helpers the provider and
// service tests share: awaiting a task from a test, scripted event streams and an
// in-memory secret store.

#include "assistant/AssistantException.h"
#include "core/ISecretStore.h"
#include "core/http/HttpClient.h"
#include "support/AwaitTask.h"
#include "support/FileBytes.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/http/HttpTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Tarnwell::Testing {

// Runs a task to its end, spinning the event loop, and gives its result or rethrows its
// exception.
template <typename T>
T Await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return awaitTask(std::move(task), int(limit.count()));
}

// The message of the exception the task ends with; fails the test's expectation with
// a marker text when it ends without one.
template <typename T>
QString ErrorOf(QCoro::Task<T> task, QString *typeName = nullptr)
{
    try {
        Await(std::move(task));
    } catch (const Core::Exception &error) {
        if (typeName)
            *typeName = error.typeName();
        return error.message();
    } catch (const std::exception &error) {
        if (typeName)
            *typeName = QStringLiteral("std::exception");
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no error)");
}

// An HTTPS server on loopback with a certificate of a test authority made at run time,
// and a client that trusts that authority (and nothing else).
class FakeProvider
{
public:
    explicit FakeProvider(std::chrono::milliseconds timeout = std::chrono::seconds(30))
        : m_certificates(std::make_unique<TestCertificates>()),
          m_server(m_certificates->certificate(TestCertificateKind::Trusted).certificatePem,
                   m_certificates->certificate(TestCertificateKind::Trusted).keyPem),
          m_client(timeout, HttpTestServer::trusting(m_certificates->authority().certificatePem))
    {
    }

    HttpTestServer &Server() { return m_server; }
    const Core::Http::HttpClient &Client() const { return m_client; }
    // The server's base address, "https://127.0.0.1:<port>".
    QString Endpoint() const
    {
        QString address = m_server.url(QStringLiteral("/")).toString();
        address.chop(1);
        return address;
    }
    const QByteArray &AuthorityPem() const { return m_certificates->authority().certificatePem; }

private:
    std::unique_ptr<TestCertificates> m_certificates;
    HttpTestServer m_server;
    Core::Http::HttpClient m_client;
};

// One event of a scripted stream: an optional event line and one data line.
inline QByteArray SseEventText(const QByteArray &data, const QByteArray &name = {})
{
    QByteArray text;
    if (!name.isEmpty())
        text += "event: " + name + "\n";
    return text + "data: " + data + "\n\n";
}

// A stream with one chunk per event, each sent after the delay.
inline HttpTestResponse SseStream(const QList<QByteArray> &events,
                                  std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    QList<HttpTestChunk> chunks;
    for (const QByteArray &event : events)
        chunks.append({delay, event});
    return HttpTestResponse::events(chunks);
}

// A recorded stream from the transcripts folder beside this file, with LF or CR LF
// line ends.
inline QByteArray Transcript(const QString &name, bool crlf)
{
    return SourceText(QStringLiteral("tests/assistant/providers/transcripts/") + name, crlf);
}

// The stream in pieces of seven bytes, cutting lines, events and characters anywhere.
inline HttpTestResponse InSevenBytePieces(const QByteArray &stream)
{
    return HttpTestResponse::text(200, stream, "text/event-stream").inPieces(7);
}

}
