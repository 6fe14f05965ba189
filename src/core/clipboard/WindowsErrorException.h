#pragma once

#include "core/Errors.h"

#include <cstdint>

namespace Tarnwell::Core::Clipboard {

// A Windows function failed: the message says what could not be done, the code is the
// Win32 error code of the call that failed.
class WindowsErrorException : public Exception
{
public:
    WindowsErrorException(std::uint32_t errorCode, QString message)
        : Exception(std::move(message)), m_errorCode(errorCode)
    {
    }

    std::uint32_t errorCode() const noexcept { return m_errorCode; }
    QString typeName() const override { return QStringLiteral("Tarnwell::Core::Clipboard::WindowsErrorException"); }

private:
    std::uint32_t m_errorCode;
};

}
