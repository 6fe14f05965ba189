#pragma once

#include "runner/SharedList.h"
#include "sql/SqlTarget.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace Tarnwell::Fanwick {

// A named list of databases, as a project file keeps it.
class DatabaseList
{
public:
    DatabaseList(QString name, SharedList<Sql::SqlTarget> databases);

    const QString &Name() const noexcept { return m_name; }
    // In list order.
    const SharedList<Sql::SqlTarget> &Databases() const noexcept { return m_databases; }

    // Name ordinal; Databases by instance, not element by element.
    friend bool operator==(const DatabaseList &, const DatabaseList &) = default;

    // "DatabaseList { Name = ..., Databases = SqlTarget[2] }"
    QString ToString() const;

private:
    QString m_name;
    SharedList<Sql::SqlTarget> m_databases;
};

std::size_t qHash(const DatabaseList &list, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Fanwick::DatabaseList>
{
    std::size_t operator()(const Tarnwell::Fanwick::DatabaseList &list) const noexcept
    {
        return Tarnwell::Fanwick::qHash(list);
    }
};
