#pragma once

#include "core/identity/TokenCredential.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

namespace Tarnwell::Core::Diagnostics {

// Wraps every credential the sign-in service hands out, so each token request leaves
// one "Token" log entry (what was asked for, with which sign-in, how long it took, until
// when the token is good); the token itself is never written. Stateless apart from its
// two fixed fields, so one instance serves any number of concurrent requests.
class DiagnosticCredential final : public Identity::TokenCredential
{
public:
    // The label names the inner credential in the entries, such as "az login".
    DiagnosticCredential(std::shared_ptr<Identity::TokenCredential> inner, QString label);

    // The inner credential's token, unchanged; its failures pass on unchanged.
    QCoro::Task<Identity::AccessToken> GetTokenAsync(Identity::TokenRequestContext context,
                                                     std::stop_token token) override;

    const QString &Label() const noexcept { return m_label; }

private:
    void Got(const Identity::TokenRequestContext &context, const Identity::AccessToken &token,
             const QElapsedTimer &started) const;
    static QString Describe(const Identity::TokenRequestContext &context);

    const std::shared_ptr<Identity::TokenCredential> m_inner;
    const QString m_label;
};

}
