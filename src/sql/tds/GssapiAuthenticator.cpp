#include "sql/tds/GssapiAuthenticator.h"

#include "core/Errors.h"
#include "sql/tds/SqlException.h"

#include <QHostAddress>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <netdb.h>
#include <sys/socket.h>

namespace Tarnwell::Sql::Tds {

namespace {

// SPNEGO (1.3.6.1.5.5.2): SQL Server speaks Negotiate, which carries Kerberos inside it.
gss_OID_desc spnegoMechanism{6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};

QString statusText(OM_uint32 code, int type)
{
    QStringList parts;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text{0, nullptr};
        if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &text)))
            break;
        parts.append(QString::fromUtf8(static_cast<const char *>(text.value), qsizetype(text.length)));
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return parts.join(QStringLiteral("; "));
}

[[noreturn]] void throwFailure(OM_uint32 major, OM_uint32 minor, const QString &spn)
{
    const auto code = krb5_error_code(minor);
    const OM_uint32 routine = GSS_ROUTINE_ERROR(major);
    QString message;
    if (routine == GSS_S_CREDENTIALS_EXPIRED || code == KRB5KRB_AP_ERR_TKT_EXPIRED)
        message = QString::fromLatin1(GssapiAuthenticator::ExpiredTicketMessage);
    else if (code == KRB5_CONFIG_NODEFREALM || code == KRB5_CONFIG_CANTOPEN || code == KRB5_CONFIG_BADFORMAT)
        message = QString::fromLatin1(GssapiAuthenticator::NoRealmMessage);
    else if (routine == GSS_S_NO_CRED || code == KRB5_FCC_NOFILE || code == KRB5_CC_NOTFOUND || code == KRB5_CC_NOSUPP
             || code == KRB5_CC_BADNAME || code == KRB5_CC_FORMAT)
        message = QString::fromLatin1(GssapiAuthenticator::NoTicketMessage);
    else if (code == KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN)
        message = QStringLiteral("Kerberos does not know the server's service principal name %1, so Windows sign-in "
                                 "cannot get a ticket for it. Ask the server's administrator to register it.")
                      .arg(spn);
    else if (code == KRB5_KDC_UNREACH || code == KRB5_REALM_CANT_RESOLVE || code == KRB5_REALM_UNKNOWN)
        message = QStringLiteral("The Kerberos server (KDC) cannot be reached, so Windows sign-in cannot get a ticket "
                                 "for %1. Check the network and the realm in krb5.conf, then try again.")
                      .arg(spn);
    else {
        QString detail = statusText(minor, GSS_C_MECH_CODE);
        if (detail.isEmpty())
            detail = statusText(major, GSS_C_GSS_CODE);
        message = QStringLiteral("Windows sign-in to %1 failed in Kerberos: %2").arg(spn, detail);
    }
    throw SqlException(message, SqlFailure::Setup);
}

}

struct GssapiAuthenticator::Context
{
    gss_name_t target = GSS_C_NO_NAME;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    QString spn;
    bool complete = false;

    ~Context() { reset(); }

    void reset()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (target != GSS_C_NO_NAME)
            gss_release_name(&minor, &target);
        context = GSS_C_NO_CONTEXT;
        target = GSS_C_NO_NAME;
        complete = false;
    }

    // SPNEGO reports a failed first step with a minor code of its own; the same step with
    // Kerberos alone gives the Kerberos reason (no ticket, unknown service, KDC unreachable).
    void diagnose(OM_uint32 &major, OM_uint32 &minor)
    {
        gss_ctx_id_t probe = GSS_C_NO_CONTEXT;
        gss_buffer_desc out{0, nullptr};
        OM_uint32 probeMinor = 0;
        const OM_uint32 probeMajor =
            gss_init_sec_context(&probeMinor, GSS_C_NO_CREDENTIAL, &probe, target, gss_mech_krb5, GSS_C_MUTUAL_FLAG, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &out, nullptr, nullptr);
        OM_uint32 ignored = 0;
        gss_release_buffer(&ignored, &out);
        if (probe != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&ignored, &probe, GSS_C_NO_BUFFER);
        if (GSS_ERROR(probeMajor)) {
            major = probeMajor;
            minor = probeMinor;
        }
    }

    QByteArray step(const QByteArray &input)
    {
        gss_buffer_desc in{std::size_t(input.size()), const_cast<char *>(input.constData())};
        gss_buffer_desc out{0, nullptr};
        OM_uint32 minor = 0;
        OM_uint32 major =
            gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, target, &spnegoMechanism, GSS_C_MUTUAL_FLAG, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, input.isEmpty() ? GSS_C_NO_BUFFER : &in, nullptr, &out,
                                 nullptr, nullptr);
        QByteArray token(static_cast<const char *>(out.value), qsizetype(out.length));
        OM_uint32 ignored = 0;
        gss_release_buffer(&ignored, &out);
        if (GSS_ERROR(major)) {
            if (input.isEmpty())
                diagnose(major, minor);
            throwFailure(major, minor, spn);
        }
        complete = major == GSS_S_COMPLETE;
        return token;
    }
};

GssapiAuthenticator::GssapiAuthenticator() : m_context(std::make_unique<Context>()) {}

GssapiAuthenticator::~GssapiAuthenticator() = default;

QString GssapiAuthenticator::qualifiedServicePrincipalName(const QString &servicePrincipalName)
{
    const qsizetype slash = servicePrincipalName.indexOf(QLatin1Char('/'));
    const qsizetype colon = servicePrincipalName.lastIndexOf(QLatin1Char(':'));
    if (slash < 0 || colon <= slash + 1)
        return servicePrincipalName;
    const QString host = servicePrincipalName.mid(slash + 1, colon - slash - 1);
    if (host.contains(QLatin1Char('.')) || host.contains(QLatin1Char(':')) || !QHostAddress(host).isNull())
        return servicePrincipalName;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return servicePrincipalName;
    QString canonical;
    if (found->ai_canonname)
        canonical = QString::fromUtf8(found->ai_canonname).toLower();
    ::freeaddrinfo(found);
    if (canonical.isEmpty() || canonical.contains(QLatin1Char('@')) || canonical.contains(QLatin1Char('/')))
        return servicePrincipalName;
    return servicePrincipalName.left(slash + 1) + canonical + servicePrincipalName.mid(colon);
}

QCoro::Task<QByteArray> GssapiAuthenticator::initialTokenAsync(const QString &servicePrincipalName, std::stop_token token)
{
    if (token.stop_requested())
        throw Core::OperationCanceledException(QStringLiteral("Windows sign-in was cancelled."));
    Context &c = *m_context;
    c.reset();
    c.spn = qualifiedServicePrincipalName(servicePrincipalName);
    // A realm or a second component in the name would point the ticket request elsewhere.
    if (c.spn.contains(QLatin1Char('@')) || c.spn.count(QLatin1Char('/')) != 1)
        throw SqlException(QStringLiteral("\"%1\" cannot be used as a Kerberos service principal name.").arg(c.spn),
                           SqlFailure::Setup);
    const QByteArray name = c.spn.toUtf8();
    gss_buffer_desc buffer{std::size_t(name.size()), const_cast<char *>(name.constData())};
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_import_name(&minor, &buffer, GSS_KRB5_NT_PRINCIPAL_NAME, &c.target);
    if (GSS_ERROR(major))
        throwFailure(major, minor, c.spn);
    co_return c.step({});
}

QCoro::Task<QByteArray> GssapiAuthenticator::continueAsync(const QByteArray &challenge, std::stop_token token)
{
    if (token.stop_requested())
        throw Core::OperationCanceledException(QStringLiteral("Windows sign-in was cancelled."));
    Context &c = *m_context;
    if (c.target == GSS_C_NO_NAME)
        throw Core::InvalidOperationException(QStringLiteral("Windows sign-in has not started."));
    if (c.complete)
        co_return QByteArray();
    co_return c.step(challenge);
}

}
