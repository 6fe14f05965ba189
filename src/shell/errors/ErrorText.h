#pragma once

#include <QString>

#include <exception>

namespace Tarnwell::Desktop::Errors {

// The one way to turn an unexpected exception into the text a screen shows. Commands
// catch what they expect and write their own sentences around this.
class ErrorText
{
public:
    ErrorText() = delete;

    // Logs the exception ("Screen": "What the screen shows failed: ...", only while the
    // diagnostics log is on) and returns its message. For a failed Azure request (an
    // HttpRequestException that carries the service's status code) only the message's
    // first line, or, when a key vault's firewall refused the request, advice naming the
    // refused client address when the message gives one.
    static QString Short(const std::exception &error);
    // The same for a caught exception of any kind; the empty text for none.
    static QString Short(std::exception_ptr error);

private:
    static QString AzureShort(const QString &message);
};

}
