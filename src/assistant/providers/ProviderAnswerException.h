#pragma once

#include "core/Errors.h"

namespace Tarnwell::Assistant::Providers {

// A provider's answer is not of the shape its API promises (not JSON, a member missing
// or of the wrong kind). Its message names the provider and the problem, never the data.
class ProviderAnswerException : public Core::Exception
{
public:
    using Exception::Exception;
    QString typeName() const override
    {
        return QStringLiteral("Tarnwell::Assistant::Providers::ProviderAnswerException");
    }
};

}
