#include "core/updates/UpdateClient.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/http/BoundedGet.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <string_view>

namespace Tarnwell::Core::Updates {

using Diagnostics::DiagnosticLog;

namespace {

const QString LogArea = QStringLiteral("Update");
constexpr const char *AddressVariable = "TARNWELL_UPDATE_URL";

QString BuiltInAddress()
{
    return QString::fromUtf8(Config::UpdateFileUrl);
}

QString BuiltInHost()
{
    return QUrl(BuiltInAddress()).host();
}

QString BuildVersion()
{
    const QString stamped = QString::fromUtf8(Config::Version);
    const qsizetype plus = stamped.indexOf(QLatin1Char('+'));
    const QString version = plus < 0 ? stamped : stamped.left(plus);
    return version.trimmed().isEmpty() ? QStringLiteral("unknown") : version;
}

QUrl CheckedAddress(const QString &text)
{
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (!UpdateClient::IsAcceptedAddress(address))
        throw ArgumentException(QStringLiteral("TARNWELL_UPDATE_URL must be an https:// address, such as ")
                                    + BuiltInAddress() + QLatin1Char('.'),
                                QString()); // no parameter name: the message is shown as it is
    return address;
}

// One client per thread, since a QNetworkAccessManager serves only the thread it lives
// in; it goes with the application object (main thread) or with its thread.
QNetworkAccessManager &SharedClient()
{
    thread_local QPointer<QNetworkAccessManager> client;
    if (!client) {
        client = new QNetworkAccessManager;
        QCoreApplication *application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread())
            client->setParent(application);
        else
            QObject::connect(QThread::currentThread(), &QThread::finished, client, &QObject::deleteLater);
    }
    return *client;
}

QString ErrorName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("NetworkError %1").arg(int(error));
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

std::optional<int> ParseComponent(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    if (start < end && text[start] == QLatin1Char('+'))
        ++start;
    if (start == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

std::optional<QString> MemberText(const boost::json::object &object, std::string_view name, bool &readable)
{
    const boost::json::value *member = object.if_contains(name);
    if (!member || member->is_null())
        return std::nullopt;
    if (!member->is_string()) {
        readable = false;
        return std::nullopt;
    }
    const boost::json::string &text = member->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}

std::optional<UpdateAnswer> UpdateAnswer::Parse(QByteArrayView body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    // Read as text first, as a text reader would: bytes that are not UTF-8 become U+FFFD.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    boost::system::error_code error;
    const boost::json::value document = boost::json::parse(std::string_view(text.constData(), size_t(text.size())), error);
    if (error || !document.is_object())
        return std::nullopt;
    const boost::json::object &object = document.get_object();
    bool readable = true;
    UpdateAnswer answer;
    answer.Version = MemberText(object, "version", readable);
    answer.Date = MemberText(object, "date", readable);
    answer.Downloads = MemberText(object, "downloads", readable);
    answer.Notes = MemberText(object, "notes", readable);
    if (!readable)
        return std::nullopt;
    return answer;
}

UpdateClient::UpdateClient(QNetworkAccessManager *http, const std::optional<QString> &address,
                           const std::optional<QString> &running, std::chrono::milliseconds timeout)
    : m_http(http)
    , m_address(CheckedAddress(address ? *address
                               : qEnvironmentVariableIsSet(AddressVariable) ? qEnvironmentVariable(AddressVariable)
                                                                            : BuiltInAddress()))
    , m_running(running.value_or(BuildVersion()))
    , m_timeout(timeout)
{
}

bool UpdateClient::IsAcceptedAddress(const QUrl &address)
{
    if (!address.isValid() || address.isRelative() || address.host().isEmpty())
        return false;
    if (address.scheme() == QLatin1String("https"))
        return true;
    const QString host = address.host();
    return address.scheme() == QLatin1String("http")
        && (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

std::optional<UpdateClient::Version> UpdateClient::ParseVersion(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > 4)
        return std::nullopt;
    Version version{-1, -1, -1, -1};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<int> component = ParseComponent(parts[i]);
        if (!component)
            return std::nullopt;
        version[size_t(i)] = *component;
    }
    return version;
}

std::optional<QDate> UpdateClient::ParseDate(const QString &text)
{
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

QString UpdateClient::NetworkProblem()
{
    return BuiltInHost() + QStringLiteral(" could not be reached. Check the connection, or see ")
        + QString::fromUtf8(Config::DownloadUrl) + QStringLiteral(" in a browser.");
}

QString UpdateClient::AnswerProblem()
{
    return BuiltInHost() + QStringLiteral(" gave an answer Tarnwell could not read. See ")
        + QString::fromUtf8(Config::DownloadUrl) + QStringLiteral(" in a browser.");
}

UpdateCheckResult UpdateClient::Failure(const QString &problem) const
{
    UpdateCheckResult result;
    result.Running = m_running;
    result.Problem = problem;
    return result;
}

QCoro::Task<UpdateCheckResult> UpdateClient::CheckAsync(std::stop_token token) const
{
    QNetworkRequest request(m_address);
    request.setRawHeader("Accept", "application/json");
    // Qt refuses a redirect from https to http itself; the filter below refuses every
    // other target the check would not accept in the first place. (Qt 6.4's
    // user-verified policy follows later hops more than once, so it is not used.)
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    Http::BoundedGetOptions options;
    options.MaxBodyBytes = MaxAnswerBytes;
    options.Timeout = m_timeout;
    options.AcceptRedirect = &IsAcceptedAddress;
    options.StoppedText = QStringLiteral("The update check was stopped.");
    QNetworkAccessManager &client = m_http ? *m_http : SharedClient();
    const Http::BoundedGetResult got =
        co_await Http::BoundedGet::SendAsync(client, std::move(request), std::move(options), token);

    const int status = got.StatusCode;
    // No answer at all, or a successful one that broke off before its end.
    if (got.TimedOut || status == 0
        || (got.IsSuccessStatusCode() && !got.TooLarge && got.Error != QNetworkReply::NoError)) {
        DiagnosticLog::Write(LogArea, QStringLiteral("GET version.json failed: ") + ErrorName(got.Error));
        co_return Failure(NetworkProblem());
    }
    DiagnosticLog::Write(LogArea, QStringLiteral("GET version.json ") + QString::number(status));
    if (!got.IsSuccessStatusCode() || got.TooLarge || got.RedirectRefused)
        co_return Failure(AnswerProblem());

    const std::optional<UpdateAnswer> answer = UpdateAnswer::Parse(got.Body);
    const std::optional<Version> latest = answer && answer->Version ? ParseVersion(*answer->Version) : std::nullopt;
    if (!latest)
        co_return Failure(AnswerProblem());

    UpdateCheckResult result;
    result.Ok = true;
    result.Running = m_running;
    result.Latest = answer->Version;
    result.Date = answer->Date ? ParseDate(*answer->Date) : std::nullopt;
    result.Downloads = answer->Downloads;
    const std::optional<Version> running = ParseVersion(m_running);
    result.IsNewer = running && *running < *latest;
    co_return result;
}

}
