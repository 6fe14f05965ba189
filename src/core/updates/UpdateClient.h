#pragma once

#include "core/updates/UpdateCheckResult.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tarnwell::Core::Updates {

// The version file's members; each is none when absent or JSON null.
struct UpdateAnswer {
    std::optional<QString> Version;
    std::optional<QString> Date;
    std::optional<QString> Downloads;
    std::optional<QString> Notes;

    // Reads the file (UTF-8, one JSON object; names case-sensitive, other members
    // ignored). None for anything else: not JSON, comments or trailing commas, a
    // document that is not an object, the literal null, one of the four members with a
    // type other than string or null.
    static std::optional<UpdateAnswer> Parse(QByteArrayView body);

    bool operator==(const UpdateAnswer &) const = default;
};

// Asks the maker's version file which version is current and compares it with the
// running version. A check never fails with an error of the request or the answer: the
// result carries a sentence instead. Only the caller's stop ends it with
// OperationCanceledException.
//
// Threads: a check runs in the calling thread, which must run a Qt event loop. Clients
// made without an HTTP client share one per thread, made on that thread's first check
// (in the program, the UI thread's: one for the process). A given HTTP client and the
// update client must outlive every check in progress.
class UpdateClient
{
public:
    static constexpr std::chrono::milliseconds RequestTimeout{std::chrono::seconds(30)};
    // A version file is a few hundred bytes; anything this large is not one.
    static constexpr qint64 MaxAnswerBytes = 1'048'576;

    // Version components: major, minor, build, revision; -1 for a missing build or
    // revision, so that 1.2 is lower than 1.2.0.
    using Version = std::array<int, 4>;

    // The address defaults to TARNWELL_UPDATE_URL when it is set (read again by every
    // construction), else to the build's. It must be https, or http on a loopback host,
    // else ArgumentException. The running version defaults to the build's. A zero or
    // negative time-out means no limit.
    explicit UpdateClient(QNetworkAccessManager *http = nullptr, const std::optional<QString> &address = std::nullopt,
                          const std::optional<QString> &running = std::nullopt,
                          std::chrono::milliseconds timeout = RequestTimeout);

    const QUrl &Address() const noexcept { return m_address; }
    const QString &Running() const noexcept { return m_running; }

    QCoro::Task<UpdateCheckResult> CheckAsync(std::stop_token token = {}) const;

    // Two to four dot-separated whole numbers; blanks around a component and a leading
    // plus sign are tolerated.
    static std::optional<Version> ParseVersion(const QString &text);
    // Exactly "yyyy-MM-dd" with ASCII digits, and a real date.
    static std::optional<QDate> ParseDate(const QString &text);
    // Whether the text is an address the check may use (or be redirected to).
    static bool IsAcceptedAddress(const QUrl &address);

    static QString NetworkProblem();
    static QString AnswerProblem();

private:
    UpdateCheckResult Failure(const QString &problem) const;

    QNetworkAccessManager *m_http;
    QUrl m_address;
    QString m_running;
    std::chrono::milliseconds m_timeout;
};

}
