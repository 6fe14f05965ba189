#pragma once

#include "core/Errors.h"

namespace Tarnwell::Assistant {

// The assistant's one error kind: its message is a complete sentence that screens show
// as it is.
class AssistantException : public Core::Exception
{
public:
    explicit AssistantException(QString message, std::exception_ptr inner = nullptr)
        : Exception(std::move(message), std::move(inner))
    {
    }

    QString typeName() const override { return QStringLiteral("Tarnwell::Assistant::AssistantException"); }
};

}
