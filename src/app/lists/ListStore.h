#pragma once

#include "app/lists/SavedList.h"
#include "runner/SharedList.h"
#include "sql/SqlTarget.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Lists {

// The user's saved database lists and their one file, fanwick-desktop.json. Loads and
// cleans the file once, keeps the lists in memory and rewrites the whole file at every
// change. Also owns the tool's rule for when two list names are the same.
//
// UI thread only. Each change is on disk when its call returns; nothing is written at exit.
class ListStore
{
public:
    static constexpr auto FileName = "fanwick-desktop.json";

    // Loads the file (see Load). A file that cannot be read (other than one that does not
    // parse) throws Core::IOException.
    explicit ListStore(QString path);
    ListStore(const ListStore &) = delete;
    ListStore &operator=(const ListStore &) = delete;

    const QString &Path() const noexcept { return m_path; }
    // Sorted by name, ignoring letter case.
    const QList<SavedList> &Lists() const noexcept { return m_lists; }

    // The file's lists, cleaned: no file gives none; a file that does not parse is copied
    // to "<path>.damaged" and gives none. Lists without a name are dropped, names trimmed,
    // targets without a server or database dropped and the rest de-duplicated, missing
    // options made new, databases at a time or rows kept that are missing, 0 or less
    // read as the defaults, and of lists with the same name only the first kept. The file
    // itself is left as it is.
    QList<SavedList> Load() const;

    // Puts the list, its targets de-duplicated, in place of the list of the same name (or
    // adds it) and writes the file. The name is kept as given.
    void Save(const SavedList &list);
    // Puts a copy of the list under the new name, trimmed, in place of the list of the
    // given list's name, and writes the file. The caller checks the name with NameProblem.
    void Rename(const SavedList &list, const QString &newName);
    // Drops the list of the given list's name and writes the file.
    void Remove(const SavedList &list);

    // What is wrong with a typed list name, or none. The excepted name is the current
    // name of a list being renamed, so it may keep its own name in another letter case.
    std::optional<QString> NameProblem(const QString &typed, const std::optional<QString> &excepted = std::nullopt) const;

    // Trimmed and equal ignoring letter case (ordinal).
    static bool SameName(const QString &a, const QString &b);
    // Each database once, at the place of its first occurrence, with the sign-in, user
    // and certificate trust of its last (databases compared as FanwickProject::Same does).
    static SharedList<Sql::SqlTarget> Distinct(const std::vector<Sql::SqlTarget> &targets);
    static SharedList<Sql::SqlTarget> Distinct(const SharedList<Sql::SqlTarget> &targets);
    // A target read from the file is usable: neither its server nor its database is blank.
    static bool Whole(const Sql::SqlTarget &target);

    // Sorts the lists by name (stable, ignoring letter case), writes the file through
    // StoreFile and only then makes them the current lists. Throws Core::IOException;
    // Lists and the file are unchanged then.
    void Write(QList<SavedList> lists);

private:
    QList<SavedList> Without(const QString &name) const;

    const QString m_path;
    QList<SavedList> m_lists;
};

}
