#include "app/lists/ListStore.h"

#include "app/lists/ListJsonContext.h"
#include "core/Errors.h"
#include "runner/FanwickProjectCase.h"
#include "shell/settings/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Lists {

namespace {

using Sql::SqlTarget;

constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

// The file's text as UTF-8, whatever byte-order mark it starts with; bytes that are not
// valid in their encoding become replacement characters.
QByteArray AsUtf8(QByteArray bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decode(encoding);
    QString text = decode(bytes);
    bytes = QByteArray();
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text.toUtf8();
}

// Where the last whole UTF-8 character of the bytes ends; what follows may be the start of
// one cut at the end of a piece.
qsizetype WholeCharacters(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// Reads a file that is valid UTF-8 piece by piece, so its whole text is never held beside
// its document (the file's size again, and then some). None, with the file part read, when
// the file is in another encoding or has bytes that are not UTF-8: those take AsUtf8.
// Throws Core::IOException and ListJsonContext::JsonException.
std::optional<ListFile> ReadUtf8(QFile &file)
{
    constexpr qsizetype PieceSize = 1 << 20;
    ListJsonContext::Reader reader;
    QByteArray piece;
    bool first = true;
    for (;;) {
        const qsizetype kept = piece.size();
        piece.resize(kept + PieceSize);
        const qint64 got = file.read(piece.data() + kept, PieceSize);
        if (got < 0)
            throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(file.fileName(), file.errorString()));
        piece.resize(kept + qsizetype(got));
        const bool end = got == 0;
        if (first) {
            first = false;
            const auto encoding = QStringConverter::encodingForData(piece).value_or(QStringConverter::Utf8);
            if (encoding != QStringConverter::Utf8)
                return std::nullopt;
            // The decoder, AsUtf8 and Read each skip one mark.
            for (int marks = 0; marks < 3 && piece.startsWith(Utf8Bom); ++marks)
                piece.remove(0, Utf8Bom.size());
        }
        const qsizetype whole = end ? piece.size() : WholeCharacters(piece);
        const QByteArrayView text = QByteArrayView(piece).first(whole);
        if (!text.isValidUtf8())
            return std::nullopt;
        reader.Write(text);
        if (end)
            return reader.Finish();
        piece.remove(0, whole);
    }
}

QString NameKey(const QString &name)
{
    return Fanwick::Detail::UpperCaseKey(name.trimmed());
}

// A file written by hand or by an older version may leave these out or hold 0, which
// no run can use and no screen shows; such a list runs with the defaults instead.
RunOptions Usable(const RunOptions &options)
{
    RunOptions usable = options;
    if (usable.AtATime() <= 0)
        usable = usable.WithAtATime(RunOptions::DefaultAtATime);
    if (usable.MaxRows() <= 0)
        usable = usable.WithMaxRows(RunOptions::DefaultMaxRows);
    return usable;
}

void SortByName(QList<SavedList> &lists)
{
    std::stable_sort(lists.begin(), lists.end(), [](const SavedList &a, const SavedList &b) {
        return Fanwick::Detail::UpperCaseKey(a.Name()) < Fanwick::Detail::UpperCaseKey(b.Name());
    });
}

}

ListStore::ListStore(QString path)
    : m_path(std::move(path)),
      m_lists(Load())
{
}

QList<SavedList> ListStore::Load() const
{
    const QFileInfo info(m_path);
    if (!info.exists() || info.isDir())
        return {};

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));

    ListFile read;
    try {
        std::optional<ListFile> streamed = ReadUtf8(file);
        if (streamed) {
            read = std::move(*streamed);
        } else {
            // Another encoding, or bytes to replace: the whole text is converted first.
            if (!file.seek(0))
                throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
            QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw Core::IOException(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
            file.close();
            read = ListJsonContext::Read(AsUtf8(std::move(bytes)));
        }
    } catch (const ListJsonContext::JsonException &) {
        file.close();
        // The damaged file stays in place until the next change replaces it.
        Tarnwell::Desktop::Settings::StoreFile::KeepDamaged(m_path);
        return {};
    }
    file.close();

    QList<SavedList> lists;
    // Names already taken, in both spellings that the tool compares names by, so no two
    // kept lists count as the same name later (a save would then drop both).
    QSet<QString> upperTaken;
    QSet<QString> lowerTaken;
    for (const SavedList &entry : read.Lists()) {
        const QString name = entry.Name().trimmed();
        if (name.isEmpty())
            continue;
        const QString upper = Fanwick::Detail::UpperCaseKey(name);
        const QString lower = name.toLower();
        if (upperTaken.contains(upper) || lowerTaken.contains(lower))
            continue;
        upperTaken.insert(upper);
        lowerTaken.insert(lower);

        std::vector<SqlTarget> whole;
        for (const SqlTarget &target : entry.Databases())
            if (Whole(target))
                whole.push_back(target);
        lists.append(entry.WithName(name).WithDatabases(Distinct(whole)).WithOptions(Usable(entry.Options())));
    }
    SortByName(lists);
    return lists;
}

void ListStore::Save(const SavedList &list)
{
    QList<SavedList> lists = Without(list.Name());
    lists.append(list.WithDatabases(Distinct(list.Databases())));
    Write(std::move(lists));
}

void ListStore::Rename(const SavedList &list, const QString &newName)
{
    QList<SavedList> lists = Without(list.Name());
    lists.append(list.WithName(newName.trimmed()));
    Write(std::move(lists));
}

void ListStore::Remove(const SavedList &list)
{
    Write(Without(list.Name()));
}

std::optional<QString> ListStore::NameProblem(const QString &typed, const std::optional<QString> &excepted) const
{
    if (typed.trimmed().isEmpty())
        return QStringLiteral("Type a name for the list.");
    for (const SavedList &list : m_lists) {
        if (!SameName(list.Name(), typed))
            continue;
        if (!excepted || !SameName(list.Name(), *excepted))
            return QStringLiteral("There is already a list called ") + typed.trimmed() + QStringLiteral(".");
    }
    return std::nullopt;
}

bool ListStore::SameName(const QString &a, const QString &b)
{
    return NameKey(a) == NameKey(b);
}

SharedList<SqlTarget> ListStore::Distinct(const std::vector<SqlTarget> &targets)
{
    std::vector<SqlTarget> distinct;
    distinct.reserve(targets.size());
    // The key of FanwickProject::Same, so a long list takes one pass.
    QHash<std::pair<QString, QString>, std::size_t> places;
    for (const SqlTarget &target : targets) {
        const auto key = std::make_pair(Fanwick::Detail::UpperCaseKey(target.Server().trimmed()),
                                        Fanwick::Detail::UpperCaseKey(target.Database().trimmed()));
        const auto found = places.constFind(key);
        if (found != places.constEnd()) {
            distinct[*found] = target;
            continue;
        }
        places.insert(key, distinct.size());
        distinct.push_back(target);
    }
    return SharedList<SqlTarget>(std::move(distinct));
}

SharedList<SqlTarget> ListStore::Distinct(const SharedList<SqlTarget> &targets)
{
    return Distinct(targets.items());
}

bool ListStore::Whole(const SqlTarget &target)
{
    return !target.Server().trimmed().isEmpty() && !target.Database().trimmed().isEmpty();
}

void ListStore::Write(QList<SavedList> lists)
{
    SortByName(lists);
    Tarnwell::Desktop::Settings::StoreFile::Write(m_path, ListJsonContext::Write(ListFile(lists)));
    m_lists = std::move(lists);
}

QList<SavedList> ListStore::Without(const QString &name) const
{
    QList<SavedList> kept;
    for (const SavedList &list : m_lists)
        if (!SameName(list.Name(), name))
            kept.append(list);
    return kept;
}

}
