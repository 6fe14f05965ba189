#include "shell/errors/ErrorText.h"

#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/http/HttpClient.h"

#include <QStringList>

namespace Tarnwell::Desktop::Errors {

using Core::Diagnostics::DiagnosticLog;

namespace {

const QString Area = QStringLiteral("Screen");
const QString What = QStringLiteral("What the screen shows");
const QString FirewallMarker = QStringLiteral("ForbiddenByFirewall");
const QString ClientAddressLabel = QStringLiteral("Client address:");

// An Azure service answered with an error status. Requests that never got an answer
// carry no status and read like any other error.
bool IsAzureRequestFailure(const std::exception &error)
{
    const auto *request = dynamic_cast<const Core::Http::HttpRequestException *>(&error);
    return request && request->StatusCode().has_value();
}

}

QString ErrorText::Short(const std::exception &error)
{
    DiagnosticLog::Error(Area, What, error);
    const QString message = Core::messageOf(error);
    if (!IsAzureRequestFailure(error))
        return message;
    return AzureShort(message);
}

QString ErrorText::Short(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return Short(caught);
    } catch (...) {
        const QString message = Core::messageOf(error);
        if (DiagnosticLog::IsOn())
            DiagnosticLog::Write(Area, What + QStringLiteral(" failed: ") + message);
        return message;
    }
}

QString ErrorText::AzureShort(const QString &message)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    if (!message.contains(FirewallMarker))
        return lines.first();
    for (const QString &line : lines) {
        if (line.startsWith(ClientAddressLabel)) {
            const QString address = line.mid(ClientAddressLabel.size()).trimmed();
            return QStringLiteral("The vault's firewall blocks your address ") + address +
                   QStringLiteral(". Add it under the vault's Networking, or use an allowed network.");
        }
    }
    return QStringLiteral(
        "The vault's firewall blocks your network. Add your address under the vault's Networking, or use an allowed network.");
}

}
