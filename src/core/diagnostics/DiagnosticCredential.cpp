#include "core/diagnostics/DiagnosticCredential.h"

#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"

#include <QLocale>
#include <QTimeZone>

namespace Tarnwell::Core::Diagnostics {

DiagnosticCredential::DiagnosticCredential(std::shared_ptr<Identity::TokenCredential> inner, QString label)
    : m_inner(std::move(inner)), m_label(std::move(label))
{
    if (!m_inner)
        throw ArgumentException(QStringLiteral("A credential to wrap is required."), QStringLiteral("inner"));
}

QCoro::Task<Identity::AccessToken> DiagnosticCredential::GetTokenAsync(Identity::TokenRequestContext context,
                                                                      std::stop_token token)
{
    QElapsedTimer started;
    started.start();
    // Keeps the inner credential alive for this request, whatever the caller does.
    const std::shared_ptr<Identity::TokenCredential> inner = m_inner;
    try {
        Identity::AccessToken accessToken = co_await inner->GetTokenAsync(context, token);
        Got(context, accessToken, started);
        co_return accessToken;
    } catch (const OperationCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        DiagnosticLog::Error(QStringLiteral("Token"),
                             QStringLiteral("A token for ") + Describe(context) + QStringLiteral(" with ") + m_label,
                             error);
        throw;
    }
}

void DiagnosticCredential::Got(const Identity::TokenRequestContext &context, const Identity::AccessToken &token,
                               const QElapsedTimer &started) const
{
    const qint64 elapsedMs = (started.nsecsElapsed() + 500'000) / 1'000'000;
    const QString until = QLocale::c().toString(token.ExpiresOn.toUTC().time(), QStringLiteral("HH:mm:ss"));
    DiagnosticLog::Write(QStringLiteral("Token"), QStringLiteral("Got a token for ") + Describe(context) +
                                                      QStringLiteral(" with ") + m_label + QStringLiteral(" in ") +
                                                      QString::number(elapsedMs) + QStringLiteral(" ms, good until ") +
                                                      until + QStringLiteral(" UTC"));
}

QString DiagnosticCredential::Describe(const Identity::TokenRequestContext &context)
{
    const QString tenant = context.TenantId.value_or(QString()).trimmed();
    return context.Scopes.join(u' ') + QStringLiteral(" in ") +
           (tenant.isEmpty() ? QStringLiteral("the home tenant") : QStringLiteral("tenant ") + *context.TenantId);
}

}
