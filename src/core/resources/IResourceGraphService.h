#pragma once

#include <QString>

#include <QCoroTask>

#include <boost/json/value.hpp>

#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnwell::Core::Resources {

// Runs Azure Resource Graph queries for the signed-in account.
class IResourceGraphService
{
public:
    virtual ~IResourceGraphService() = default;

    // Every row of every page of the answer, in the order the service sent them. The
    // tenant id only chooses the tenant of the token; none leaves it to the credential.
    virtual QCoro::Task<std::vector<boost::json::value>> QueryAsync(QString query, std::optional<QString> tenantId,
                                                                    std::stop_token token = {}) = 0;

protected:
    IResourceGraphService() = default;
    IResourceGraphService(const IResourceGraphService &) = default;
    IResourceGraphService &operator=(const IResourceGraphService &) = default;
};

}
