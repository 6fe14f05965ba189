#pragma once

#include "sql/SqlTarget.h"
#include "sql/tds/SqlConnection.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace Tarnwell::Sql {

// The SQL connection service as the run service sees it.
class ISqlService
{
public:
    virtual ~ISqlService() = default;

    // A new, open connection to the target, owned by the caller. The connection belongs to
    // the thread that awaited this (which needs an event loop); it may be called from
    // several threads at once.
    virtual QCoro::Task<std::unique_ptr<Tds::SqlConnection>> OpenAsync(SqlTarget target, std::stop_token token) = 0;

protected:
    ISqlService() = default;
    ISqlService(const ISqlService &) = default;
    ISqlService &operator=(const ISqlService &) = default;
};

}
