#pragma once

#include "core/http/HttpClient.h"
#include "core/identity/TokenCredential.h"
#include "core/resources/IResourceGraphService.h"
#include "core/resources/ResourceGraphJsonContext.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace Tarnwell::Core::Resources {

// Azure Resource Graph queries over Azure Resource Manager. One token for the Resource
// Manager scope serves every page of a query; pages are read until the service sends
// no continuation token. Each request goes through the logging send ("Azure" entries).
//
// All instances share one HTTP client with a limit on each whole request. An instance
// keeps no state between calls, so several queries may run at once, on any thread that
// runs a Qt event loop. The instance must outlive every call in progress.
class ResourceGraphService final : public IResourceGraphService
{
public:
    static constexpr std::chrono::milliseconds RequestTimeout{std::chrono::seconds(100)};
    static constexpr const char *QueryPath = "/providers/Microsoft.ResourceGraph/resources";
    static constexpr const char *ApiVersion = "2022-10-01";

    // The credential is required (ArgumentException). Resource Manager's address
    // defaults to the build's; another must be https, or http on a loopback host (for
    // tests), else ArgumentException. A client given here replaces the shared one (tests
    // use it for a shorter limit or their own certificate authority).
    explicit ResourceGraphService(std::shared_ptr<Identity::TokenCredential> credential,
                                  const std::optional<QString> &resourceManagerAddress = std::nullopt,
                                  std::shared_ptr<const Http::HttpClient> client = nullptr);

    const QUrl &ResourceManagerAddress() const noexcept { return m_resourceManager; }

    QCoro::Task<std::vector<boost::json::value>> QueryAsync(QString query, std::optional<QString> tenantId,
                                                            std::stop_token token = {}) override;

    // The client every instance uses unless given its own; never destroyed, as requests
    // may still be on their way while static objects go.
    static const Http::HttpClient &SharedClient();

private:
    static QCoro::Task<ResourceGraphResponse> GetPageAsync(const Http::HttpClient &client, QUrl address,
                                                           ResourceGraphRequest request, SecretText accessToken,
                                                           std::stop_token token);
    static QString ReadError(const Http::HttpResponse &response);

    std::shared_ptr<Identity::TokenCredential> m_credential;
    QUrl m_resourceManager;
    std::shared_ptr<const Http::HttpClient> m_client;
};

}
