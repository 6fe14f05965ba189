#include "sql/tds/Tokens.h"

#include "sql/tds/ByteCursor.h"

namespace Tarnwell::Sql::Tds {

QString LoginAckToken::versionText() const
{
    return QStringLiteral("%1.%2.%3").arg(major, 2, 10, QLatin1Char('0')).arg(minor, 2, 10, QLatin1Char('0')).arg(build, 4, 10, QLatin1Char('0'));
}

TransactionDescriptor EnvChangeToken::descriptor() const
{
    const QByteArray &bytes = type == EnvChangeType::BeginTransaction ? newBytes : oldBytes;
    if (bytes.size() != 8)
        return 0;
    ByteCursor cursor(bytes);
    return cursor.u64();
}

}
