#include "sql/tds/AccessTokenResources.h"

namespace Tarnwell::Sql::Tds {

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

}

bool isAllowedAccessTokenResource(const QString &spn)
{
    const QString wanted = withoutTrailingSlashes(spn.trimmed());
    for (std::string_view allowed : AllowedAccessTokenResources) {
        const QString candidate = withoutTrailingSlashes(QString::fromLatin1(allowed.data(), qsizetype(allowed.size())));
        if (wanted.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}
