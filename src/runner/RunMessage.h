#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace Tarnwell::Fanwick {

// One server message or note of a database's run.
class RunMessage
{
public:
    RunMessage(QString text, bool isError, std::optional<std::int32_t> line = std::nullopt,
               std::optional<std::int32_t> number = std::nullopt);

    const QString &Text() const noexcept { return m_text; }
    // Shown with the "Error" prefix rather than as information.
    bool IsError() const noexcept { return m_isError; }
    // The script line the error points at, when known.
    std::optional<std::int32_t> Line() const noexcept { return m_line; }
    // SQL Server's error number, when known.
    std::optional<std::int32_t> Number() const noexcept { return m_number; }

    friend bool operator==(const RunMessage &, const RunMessage &) = default;

    QString ToString() const;

private:
    QString m_text;
    bool m_isError;
    std::optional<std::int32_t> m_line;
    std::optional<std::int32_t> m_number;
};

std::size_t qHash(const RunMessage &message, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::RunMessage>
{
    std::size_t operator()(const Tarnwell::Fanwick::RunMessage &message) const noexcept
    {
        return Tarnwell::Fanwick::qHash(message);
    }
};
