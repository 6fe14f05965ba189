#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tarnwell::Fanwick {

// How a run goes. Immutable: a new one has the defaults, variants are copies made with
// the With... members. The record checks no range; the run service reads a negative
// time-out as none and fewer than one database at a time as one.
class RunOptions
{
public:
    static constexpr std::int32_t DefaultAtATime = 4;
    static constexpr std::int32_t DefaultMaxRows = 1000;

    RunOptions() = default;

    // Once a database has failed, databases that have not started are not run.
    bool StopOnFirstError() const noexcept { return m_stopOnFirstError; }
    // All batches of a database in one transaction, rolled back on an error or a stop.
    bool TransactionPerDatabase() const noexcept { return m_transactionPerDatabase; }
    // Command time-out of each execution of a batch; 0 means no limit.
    std::int32_t TimeoutSeconds() const noexcept { return m_timeoutSeconds; }
    // How many databases run at the same time.
    std::int32_t AtATime() const noexcept { return m_atATime; }
    // Rows kept per result set; every row is still counted. 0 or less keeps none.
    std::int32_t MaxRows() const noexcept { return m_maxRows; }

    [[nodiscard]] RunOptions WithStopOnFirstError(bool value) const;
    [[nodiscard]] RunOptions WithTransactionPerDatabase(bool value) const;
    [[nodiscard]] RunOptions WithTimeoutSeconds(std::int32_t value) const;
    [[nodiscard]] RunOptions WithAtATime(std::int32_t value) const;
    [[nodiscard]] RunOptions WithMaxRows(std::int32_t value) const;

    friend bool operator==(const RunOptions &, const RunOptions &) = default;

    // "RunOptions { StopOnFirstError = False, TransactionPerDatabase = False, TimeoutSeconds = 0, AtATime = 4, MaxRows = 1000 }"
    QString ToString() const;

private:
    bool m_stopOnFirstError = false;
    bool m_transactionPerDatabase = false;
    std::int32_t m_timeoutSeconds = 0;
    std::int32_t m_atATime = DefaultAtATime;
    std::int32_t m_maxRows = DefaultMaxRows;
};

std::size_t qHash(const RunOptions &options, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::RunOptions>
{
    std::size_t operator()(const Tarnwell::Fanwick::RunOptions &options) const noexcept
    {
        return Tarnwell::Fanwick::qHash(options);
    }
};
