#pragma once

#include "core/identity/IProfilePhotoService.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace Tarnwell::Core::Identity {

// The profile photo from Microsoft Graph: the 48 by 48 photo first, the photo in its
// stored size only when that size does not exist. One token serves both requests.
//
// The service has an HTTP client of its own (nothing else uses it), made with the
// service and kept as long as it lives; each request has a limit on the whole exchange.
// Requests carry a bearer token, so redirects are followed only within the same origin.
//
// Threads: call it from the thread that made it (the UI thread), which runs a Qt event
// loop. The service must outlive every call in progress.
class ProfilePhotoService final : public IProfilePhotoService
{
public:
    static constexpr std::chrono::milliseconds RequestTimeout{std::chrono::seconds(20)};
    // The largest photo accepted, declared or read.
    static constexpr qint64 MaxPhotoBytes = 4'194'304;
    // Tried in this order after Microsoft Graph's address.
    static const QStringList PhotoPaths;

    // Microsoft Graph's address defaults to the build's; it must be https, or http on a
    // loopback host (for tests), else ArgumentException. A zero or negative time-out
    // means no limit.
    explicit ProfilePhotoService(const std::optional<QString> &graphAddress = std::nullopt,
                                 std::chrono::milliseconds timeout = RequestTimeout);
    ~ProfilePhotoService() override;
    ProfilePhotoService(const ProfilePhotoService &) = delete;
    ProfilePhotoService &operator=(const ProfilePhotoService &) = delete;

    const QUrl &GraphAddress() const noexcept { return m_graph; }

    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                           std::optional<QString> tenantId,
                                                           std::stop_token token = {}) override;

private:
    QUrl m_graph;
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QNetworkAccessManager> m_client;
};

}
