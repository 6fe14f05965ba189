#include "core/identity/AzureCliCredential.h"

#include "core/Errors.h"
#include "core/diagnostics/SecretScrubber.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/OAuthClient.h"
#include "core/identity/ZeroingJsonStorage.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroProcess>

#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>

#include <optional>

namespace Tarnwell::Core::Identity {

namespace {

using Diagnostics::SecretScrubber;

constexpr auto Program = "az";
constexpr auto DefaultScopeSuffix = "/.default";
// An answer longer than this is not a token answer.
constexpr qsizetype LongestAnswer = 1024 * 1024;
constexpr qsizetype LongestReason = 300;

const QString MissingText = QStringLiteral(
    "The Azure command-line tool (az) was not found. Install it and run az login, or turn off \"Use az login\" in "
    "Settings.");
const QString NotSignedInText =
    QStringLiteral("You are not signed in to the Azure command-line tool. Run az login, then try again.");
const QString SlowText = QStringLiteral("The Azure command-line tool did not answer within %1 seconds.");
const QString FailedText = QStringLiteral("The Azure command-line tool could not get a token: %1");
const QString UnreadableText = QStringLiteral("The Azure command-line tool gave an answer Tarnwell cannot read.");

// What goes on the command line must never read as an option or hold a blank.
bool isArgumentText(const QString &text)
{
    if (text.isEmpty() || text.size() > 2048 || text.startsWith(u'-'))
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c < u' ' || c == u'\x7f'; });
}

// The first line of the tool's complaint, without its "ERROR: " mark, short and scrubbed.
QString reasonOf(const QByteArray &errorOutput)
{
    QString reason;
    for (const QString &line : QString::fromUtf8(errorOutput).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("ERROR:"), Qt::CaseInsensitive)) {
            reason = trimmed.mid(6).trimmed();
            break;
        }
        if (reason.isEmpty() && !trimmed.isEmpty())
            reason = trimmed;
    }
    if (reason.size() > LongestReason)
        reason = reason.left(LongestReason).trimmed() + QStringLiteral("...");
    reason = SecretScrubber::Scrub(reason);
    if (reason.isEmpty())
        reason = QStringLiteral("it gave no reason");
    if (!reason.endsWith(u'.') && !reason.endsWith(u'!') && !reason.endsWith(u'?'))
        reason += u'.';
    return reason;
}

std::optional<QDateTime> expiryOf(const boost::json::object &answer)
{
    // Newer versions give seconds since 1970; older ones only a local time of day.
    if (const boost::json::value *seconds = answer.if_contains("expires_on")) {
        std::optional<qint64> value;
        if (seconds->is_int64())
            value = seconds->get_int64();
        else if (seconds->is_uint64() && seconds->get_uint64() < (std::uint64_t(1) << 40))
            value = qint64(seconds->get_uint64());
        else if (seconds->is_string()) {
            bool ok = false;
            const qint64 parsed =
                QString::fromUtf8(seconds->get_string().data(), qsizetype(seconds->get_string().size()))
                    .toLongLong(&ok);
            if (ok)
                value = parsed;
        }
        if (value)
            return QDateTime::fromSecsSinceEpoch(*value, Qt::UTC);
    }
    if (const boost::json::value *local = answer.if_contains("expiresOn"); local && local->is_string()) {
        const QString text = QString::fromUtf8(local->get_string().data(), qsizetype(local->get_string().size()));
        QDateTime time = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

AccessToken tokenOf(QByteArray &output)
{
    std::optional<boost::json::value> document;
    if (output.size() <= LongestAnswer) {
        boost::json::parser parser(ZeroingJsonStorage());
        parser.reset(ZeroingJsonStorage());
        boost::system::error_code error;
        parser.write(output.constData(), std::size_t(output.size()), error);
        if (!error)
            document = parser.release();
    }
    secureZero(output.data(), std::size_t(output.size()));
    if (!document || !document->is_object())
        throw AuthenticationFailedException(UnreadableText);

    const boost::json::object &answer = document->get_object();
    const boost::json::value *token = answer.if_contains("accessToken");
    const std::optional<QDateTime> expiry = expiryOf(answer);
    const boost::json::value *type = answer.if_contains("tokenType");
    const bool bearer = !type || (type->is_string() &&
                                  QString::fromUtf8(type->get_string().data(), qsizetype(type->get_string().size()))
                                          .compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0);
    if (!token || !token->is_string() || !OAuthClient::IsTokenText(std::string_view(token->get_string())) || !expiry ||
        !bearer || *expiry <= QDateTime::currentDateTimeUtc())
        throw AuthenticationFailedException(UnreadableText);
    return AccessToken{SecretText(std::string_view(token->get_string())), *expiry};
}

}

AzureCliCredential::AzureCliCredential(AzureCliCredentialOptions options)
    : m_options(options)
{
}

QCoro::Task<AccessToken> AzureCliCredential::GetTokenAsync(TokenRequestContext context, std::stop_token token)
{
    const std::chrono::milliseconds limit = m_options.ProcessTimeout;
    if (context.Scopes.size() != 1)
        throw ArgumentException(QStringLiteral("The Azure command-line sign-in gets a token for one scope at a time."),
                                QStringLiteral("context"));
    QString resource = context.Scopes.constFirst();
    if (resource.endsWith(QLatin1String(DefaultScopeSuffix)))
        resource.chop(qsizetype(qstrlen(DefaultScopeSuffix)));
    if (!isArgumentText(resource))
        throw ArgumentException(QStringLiteral("The scope \"%1\" cannot be passed to the Azure command-line tool.")
                                    .arg(context.Scopes.constFirst().left(200)),
                                QStringLiteral("context"));
    QStringList arguments{QStringLiteral("account"), QStringLiteral("get-access-token"), QStringLiteral("--output"),
                          QStringLiteral("json"),    QStringLiteral("--resource"),       resource};
    const QString tenant = context.TenantId.value_or(QString()).trimmed();
    if (!tenant.isEmpty()) {
        if (!OAuthClient::IsValidTenant(tenant))
            throw ArgumentException(QStringLiteral("The tenant id \"%1\" is not valid.").arg(tenant.left(80)),
                                    QStringLiteral("context"));
        arguments << QStringLiteral("--tenant") << tenant;
    }

    const QString program = QStandardPaths::findExecutable(QLatin1String(Program));
    if (program.isEmpty())
        throw AuthenticationFailedException(MissingText);
    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The token request was cancelled."));

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!co_await qCoro(process).start())
        throw AuthenticationFailedException(MissingText, std::make_exception_ptr(IOException(process.errorString())));
    {
        // May run on whichever thread asks to stop; it only posts to the process's
        // thread, and the post dies with the process. Unregistered before the process goes.
        std::stop_callback onCancel(
            token, [&process] { QMetaObject::invokeMethod(&process, &QProcess::kill, Qt::QueuedConnection); });
        const bool finished = co_await qCoro(process).waitForFinished(limit);
        if (!finished || token.stop_requested()) {
            process.kill();
            process.waitForFinished(5000);
            if (token.stop_requested())
                throw OperationCanceledException(QStringLiteral("The token request was cancelled."));
            throw AuthenticationFailedException(SlowText.arg((limit.count() + 999) / 1000));
        }
    }

    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray errorOutput = process.readAllStandardError().left(64 * 1024);
        if (errorOutput.contains("az login"))
            throw AuthenticationFailedException(NotSignedInText);
        throw AuthenticationFailedException(FailedText.arg(reasonOf(errorOutput)));
    }
    QByteArray output = process.readAllStandardOutput();
    co_return tokenOf(output);
}

}
