#include "runner/RunOptions.h"

#include "runner/RecordText.h"

namespace Tarnwell::Fanwick {

RunOptions RunOptions::WithStopOnFirstError(bool value) const
{
    RunOptions copy = *this;
    copy.m_stopOnFirstError = value;
    return copy;
}

RunOptions RunOptions::WithTransactionPerDatabase(bool value) const
{
    RunOptions copy = *this;
    copy.m_transactionPerDatabase = value;
    return copy;
}

RunOptions RunOptions::WithTimeoutSeconds(std::int32_t value) const
{
    RunOptions copy = *this;
    copy.m_timeoutSeconds = value;
    return copy;
}

RunOptions RunOptions::WithAtATime(std::int32_t value) const
{
    RunOptions copy = *this;
    copy.m_atATime = value;
    return copy;
}

RunOptions RunOptions::WithMaxRows(std::int32_t value) const
{
    RunOptions copy = *this;
    copy.m_maxRows = value;
    return copy;
}

QString RunOptions::ToString() const
{
    return Detail::RecordText(u"RunOptions")
        .add(u"StopOnFirstError", m_stopOnFirstError)
        .add(u"TransactionPerDatabase", m_transactionPerDatabase)
        .add(u"TimeoutSeconds", m_timeoutSeconds)
        .add(u"AtATime", m_atATime)
        .add(u"MaxRows", m_maxRows)
        .text();
}

std::size_t qHash(const RunOptions &options, std::size_t seed) noexcept
{
    return qHashMulti(seed, options.StopOnFirstError(), options.TransactionPerDatabase(), options.TimeoutSeconds(),
                      options.AtATime(), options.MaxRows());
}

}
