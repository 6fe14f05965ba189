#pragma once

#include "core/identity/TokenCredential.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Core::Identity {

// Fetches the signed-in user's own profile photo for the account button. The photo is
// a decoration: a call ends with the image bytes or nothing, never with a failure;
// only the caller's own cancellation ends it with OperationCanceledException.
class IProfilePhotoService
{
public:
    virtual ~IProfilePhotoService() = default;

    // The image bytes exactly as sent (whatever image format they are in), or nothing
    // when there is no usable photo. The tenant id may be none or empty.
    virtual QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                                   std::optional<QString> tenantId,
                                                                   std::stop_token token = {}) = 0;

protected:
    IProfilePhotoService() = default;
    IProfilePhotoService(const IProfilePhotoService &) = default;
    IProfilePhotoService &operator=(const IProfilePhotoService &) = default;
};

}
