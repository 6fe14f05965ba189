#pragma once

#include "sql/tds/AllHeaders.h"

#include <QString>

namespace Tarnwell::Sql::Tds {

// The SQLBatch message: ALL_HEADERS, then the SQL text in UTF-16LE.
class SqlBatchMessage
{
public:
    static QByteArray encode(const QString &text, TransactionDescriptor descriptor);
};

}
