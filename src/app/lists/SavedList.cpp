#include "app/lists/SavedList.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::Lists {

SavedList::SavedList(QString name)
    : m_name(std::move(name))
{
}

SavedList SavedList::WithName(QString name) const
{
    SavedList copy = *this;
    copy.m_name = std::move(name);
    return copy;
}

SavedList SavedList::WithDatabases(SharedList<Sql::SqlTarget> databases) const
{
    SavedList copy = *this;
    copy.m_databases = std::move(databases);
    return copy;
}

SavedList SavedList::WithOptions(RunOptions options) const
{
    SavedList copy = *this;
    copy.m_options = options;
    return copy;
}

SavedList SavedList::WithScript(std::optional<QString> script) const
{
    SavedList copy = *this;
    copy.m_script = std::move(script);
    return copy;
}

QString SavedList::ToString() const
{
    return Fanwick::Detail::RecordText(u"SavedList")
        .add(u"Name", m_name)
        .addList(u"Databases", u"SqlTarget", m_databases.size())
        .add(u"Options", m_options.ToString())
        .add(u"Script", m_script)
        .text();
}

}
