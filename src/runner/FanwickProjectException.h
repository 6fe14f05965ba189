#pragma once

#include "core/Errors.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace Tarnwell::Fanwick {

// A project file that cannot be read or saved. The message names the file, the line and
// column when they are known, and the problem; Problem alone is the sentence for a screen
// that already shows which file it is about.
class FanwickProjectException : public Core::Exception
{
public:
    FanwickProjectException(QString path, QString problem, std::optional<std::int64_t> line = std::nullopt,
                            std::optional<std::int64_t> column = std::nullopt, std::exception_ptr inner = nullptr);

    const QString &Path() const noexcept { return m_path; }
    const QString &Problem() const noexcept { return m_problem; }
    // One-based; the column counts the bytes of the UTF-8 text from the start of the line.
    std::optional<std::int64_t> Line() const noexcept { return m_line; }
    std::optional<std::int64_t> Column() const noexcept { return m_column; }

    QString typeName() const override { return QStringLiteral("Tarnwell::Fanwick::FanwickProjectException"); }

private:
    QString m_path;
    QString m_problem;
    std::optional<std::int64_t> m_line;
    std::optional<std::int64_t> m_column;
};

}
