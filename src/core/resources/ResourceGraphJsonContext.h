#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnwell::Core::Resources {

// The options of one page request. Members go out in this order, the continuation
// token only while there is one.
struct ResourceGraphOptions {
    std::optional<QString> SkipToken;
    std::int32_t Top = 1000;
    QString ResultFormat = QStringLiteral("objectArray");

    bool operator==(const ResourceGraphOptions &) const = default;
};

// The body of one page request. A null query goes out as JSON null.
struct ResourceGraphRequest {
    QString Query = QStringLiteral("");
    ResourceGraphOptions Options;

    bool operator==(const ResourceGraphRequest &) const = default;
};

// One page of the answer: its rows, unparsed, and the token of the next page if any.
struct ResourceGraphResponse {
    std::vector<boost::json::value> Data;
    std::optional<QString> SkipToken;
    // The service holds more rows than it sent ("resultTruncated"); with no token to
    // read on, the listing is short.
    bool ResultTruncated = false;
    // How many rows the query matched in all ("totalRecords"), when the service said.
    std::optional<std::int64_t> TotalRecords;
};

// The wire form of the Resource Graph query: compact JSON, member names exactly as the
// service spells them; members it sends beyond these (counts, facets) are ignored.
class ResourceGraphJsonContext
{
public:
    ResourceGraphJsonContext() = delete;

    static QByteArray Serialize(const ResourceGraphRequest &request);

    // Nothing for a body that is the JSON literal null. A body that is not JSON, or
    // JSON of another shape, throws InvalidOperationException with a sentence saying so.
    static std::optional<ResourceGraphResponse> DeserializeResponse(const QByteArray &body);
};

}
