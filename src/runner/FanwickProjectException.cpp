#include "runner/FanwickProjectException.h"

#include <utility>

namespace Tarnwell::Fanwick {

namespace {

QString messageFor(const QString &path, const QString &problem, std::optional<std::int64_t> line,
                   std::optional<std::int64_t> column)
{
    if (!line)
        return path + QStringLiteral(": ") + problem;
    return path + QStringLiteral(" line ") + QString::number(*line) + QStringLiteral(", column ")
        + (column ? QString::number(*column) : QString()) + QStringLiteral(": ") + problem;
}

}

FanwickProjectException::FanwickProjectException(QString path, QString problem, std::optional<std::int64_t> line,
                                                 std::optional<std::int64_t> column, std::exception_ptr inner)
    : Exception(messageFor(path, problem, line, column), std::move(inner))
    , m_path(std::move(path))
    , m_problem(std::move(problem))
    , m_line(line)
    , m_column(column)
{
}

}
