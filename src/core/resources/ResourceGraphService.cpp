#include "core/resources/ResourceGraphService.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/diagnostics/DiagnosticHttp.h"

#include <QHostAddress>
#include <QLocale>
#include <QStringList>

#include <boost/json/parse.hpp>

#include <set>

namespace Tarnwell::Core::Resources {

namespace {

namespace json = boost::json;

bool IsLoopbackHost(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QUrl CheckedAddress(const QString &text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl address(trimmed, QUrl::StrictMode);
    const bool secure = address.scheme() == QLatin1String("https");
    const bool local = address.scheme() == QLatin1String("http") && IsLoopbackHost(address.host());
    if (!address.isValid() || address.isRelative() || address.host().isEmpty() || !(secure || local)
        || !address.path().isEmpty() || address.hasQuery() || address.hasFragment())
        throw ArgumentException(QStringLiteral("The Resource Manager address must be an https:// address without a path."),
                                QStringLiteral("resourceManagerAddress"));
    return address;
}

// How many of an error's details its text shows.
constexpr qsizetype LongestDetails = 3;

// Digits grouped by thousands, whatever the user's locale.
QString Number(std::int64_t count)
{
    QLocale invariant = QLocale::c();
    invariant.setNumberOptions(invariant.numberOptions() & ~QLocale::OmitGroupSeparator);
    return invariant.toString(count);
}

QString TruncatedText(std::size_t received, std::optional<std::int64_t> total)
{
    const auto got = std::int64_t(received);
    if (total && *total > got)
        return QStringLiteral("Resource Graph cut the answer short: ") + Number(got) + QStringLiteral(" of ") +
               Number(*total) + QStringLiteral(" rows came back, with no way to read the rest.");
    return QStringLiteral("Resource Graph cut the answer short after ") + Number(got) +
           (got == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")) +
           QStringLiteral(", with no way to read the rest.");
}

QString StringMember(const json::object &object, std::string_view name)
{
    const json::value *member = object.if_contains(name);
    if (!member || !member->is_string())
        return {};
    const json::string &text = member->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}

ResourceGraphService::ResourceGraphService(std::shared_ptr<Identity::TokenCredential> credential,
                                           const std::optional<QString> &resourceManagerAddress,
                                           std::shared_ptr<const Http::HttpClient> client)
    : m_credential(std::move(credential))
    , m_resourceManager(CheckedAddress(resourceManagerAddress.value_or(QString::fromUtf8(Config::ResourceManagerUrl))))
    , m_client(std::move(client))
{
    if (!m_credential)
        throw ArgumentException(QStringLiteral("A token credential is required."), QStringLiteral("credential"));
}

const Http::HttpClient &ResourceGraphService::SharedClient()
{
    static const Http::HttpClient *const client = new Http::HttpClient(RequestTimeout);
    return *client;
}

QCoro::Task<std::vector<boost::json::value>> ResourceGraphService::QueryAsync(QString query,
                                                                              std::optional<QString> tenantId,
                                                                              std::stop_token token)
{
    // Everything from the instance is copied before the first suspension.
    const std::shared_ptr<Identity::TokenCredential> credential = m_credential;
    const std::shared_ptr<const Http::HttpClient> ownClient = m_client;
    const Http::HttpClient &client = ownClient ? *ownClient : SharedClient();
    const QString base = m_resourceManager.toString();
    QUrl address(base + QLatin1String(QueryPath));
    address.setQuery(QStringLiteral("api-version=") + QLatin1String(ApiVersion));

    Identity::TokenRequestContext context;
    context.Scopes = {base + QStringLiteral("/.default")};
    context.TenantId = std::move(tenantId);
    const Identity::AccessToken accessToken = co_await credential->GetTokenAsync(std::move(context), token);

    std::vector<json::value> rows;
    ResourceGraphRequest request;
    request.Query = std::move(query);
    // A service that hands back a token it already sent would have the loop read the
    // same pages for ever.
    std::set<QString> sentTokens;
    for (;;) {
        ResourceGraphResponse page = co_await GetPageAsync(client, address, request, accessToken.Token, token);
        rows.insert(rows.end(), std::make_move_iterator(page.Data.begin()), std::make_move_iterator(page.Data.end()));
        if (!page.SkipToken || page.SkipToken->isEmpty()) {
            // Without a token there is no way to the rest: a short list must not pass
            // for the whole one.
            if (page.ResultTruncated)
                throw InvalidOperationException(TruncatedText(rows.size(), page.TotalRecords));
            break;
        }
        if (!sentTokens.insert(*page.SkipToken).second)
            throw InvalidOperationException(
                QStringLiteral("Resource Graph sent a continuation token it had sent before, so the query was stopped."));
        request.Options.SkipToken = std::move(page.SkipToken);
    }
    co_return rows;
}

QCoro::Task<ResourceGraphResponse> ResourceGraphService::GetPageAsync(const Http::HttpClient &client, QUrl address,
                                                                      ResourceGraphRequest request,
                                                                      SecretText accessToken, std::stop_token token)
{
    Http::HttpRequest message;
    message.Method = "POST";
    message.Url = std::move(address);
    message.SetBearerToken(accessToken);
    message.SetHeader("Content-Type", "application/json; charset=utf-8");
    message.Body = ResourceGraphJsonContext::Serialize(request);

    const Http::HttpResponse response = co_await Diagnostics::DiagnosticHttp::SendAsync(client, std::move(message), token);
    if (!response.IsSuccessStatusCode())
        throw Http::HttpRequestException(QStringLiteral("Resource Graph query failed (") + QString::number(response.StatusCode) +
                                       QStringLiteral("): ") + ReadError(response),
                                   response.StatusCode);

    std::optional<ResourceGraphResponse> page = ResourceGraphJsonContext::DeserializeResponse(response.Body);
    if (!page)
        throw InvalidOperationException(QStringLiteral("Resource Graph returned an empty response."));
    co_return std::move(*page);
}

QString ResourceGraphService::ReadError(const Http::HttpResponse &response)
{
    boost::system::error_code error;
    const json::value document =
        json::parse(json::string_view(response.Body.constData(), std::size_t(response.Body.size())), error);
    if (!error && document.is_object()) {
        if (const json::value *problem = document.get_object().if_contains("error"); problem && problem->is_object()) {
            const json::object &top = problem->get_object();
            const QString text = StringMember(top, "code") + QStringLiteral(": ") + StringMember(top, "message");
            // The top-level message is a support boilerplate; the cause (a bad query,
            // throttling) is in the details, the general one first, then the precise one.
            QStringList causes;
            if (const json::value *details = top.if_contains("details"); details && details->is_array())
                for (const json::value &detail : details->get_array()) {
                    if (causes.size() == LongestDetails || !detail.is_object())
                        break;
                    causes << StringMember(detail.get_object(), "code") + QStringLiteral(": ") +
                                  StringMember(detail.get_object(), "message");
                }
            causes << text;
            return causes.join(u' ');
        }
    }
    if (!response.ReasonPhrase.isEmpty())
        return QString::fromUtf8(response.ReasonPhrase);
    return QStringLiteral("Unknown error");
}

}
