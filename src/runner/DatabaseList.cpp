#include "runner/DatabaseList.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick {

DatabaseList::DatabaseList(QString name, SharedList<Sql::SqlTarget> databases)
    : m_name(std::move(name))
    , m_databases(std::move(databases))
{
}

QString DatabaseList::ToString() const
{
    return Detail::RecordText(u"DatabaseList")
        .add(u"Name", m_name)
        .addList(u"Databases", u"SqlTarget", m_databases.size())
        .text();
}

std::size_t qHash(const DatabaseList &list, std::size_t seed) noexcept
{
    return qHashMulti(seed, list.Name(), list.Databases().identityHash());
}

}
