#pragma once

#include "assistant/AssistantAction.h"
#include "assistant/AssistantCall.h"
#include "assistant/AssistantList.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace Tarnwell::Assistant {

// The function a tool gives for running one call; it returns the result text. Copies
// share the one function, and two of them are equal only when they are copies of the
// same one.
class AssistantRunFunction
{
public:
    using Function = std::function<QCoro::Task<QString>(AssistantCall, std::stop_token)>;

    AssistantRunFunction() = default;
    AssistantRunFunction(Function function)
        : m_function(function ? std::make_shared<const Function>(std::move(function)) : nullptr)
    {
    }

    explicit operator bool() const noexcept { return m_function != nullptr; }
    QCoro::Task<QString> operator()(AssistantCall call, std::stop_token token) const
    {
        return (*m_function)(std::move(call), std::move(token));
    }

    friend bool operator==(const AssistantRunFunction &, const AssistantRunFunction &) = default;

private:
    std::shared_ptr<const Function> m_function;
};

// What a tool hands the assistant so it can act in the tool.
struct AssistantActions
{
    AssistantList<AssistantAction> Offered;
    AssistantRunFunction Run;

    friend bool operator==(const AssistantActions &, const AssistantActions &) = default;
};

}
