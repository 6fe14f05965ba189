#include "runner/FanwickProject.h"

#include "core/AtomicFile.h"
#include "core/Errors.h"
#include "runner/FanwickProjectCase.h"
#include "runner/FanwickProjectJsonContext.h"
#include "runner/RecordText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick {

namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;

constexpr std::int32_t MaxAtATime = 32;
constexpr qsizetype StartPieceLength = 40;
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Whether file names differ by letter case alone. Where the file system ignores case, a
// script path may differ from the project's folder in case and still lie inside it; where
// it does not, such a path names another folder.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

QString emptyProblem()
{
    return QStringLiteral("the file is empty. A project file is JSON that starts with {.");
}

QString noDatabasesProblem()
{
    return QStringLiteral("give the \"databases\" to run the script on, each with its \"server\" and \"database\".");
}

QString serverAndDatabaseProblem()
{
    return QStringLiteral("each database needs a \"server\" and a \"database\".");
}

QString sqlLoginUserProblem()
{
    return QStringLiteral(" signs in with sql, so it needs a \"user\". The password is never kept in a project file.");
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QString fullPathOf(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The project file's folder; a path without one is taken from the current directory.
QString folderOf(const QString &fullPath)
{
    return QDir::cleanPath(QFileInfo(fullPath).absolutePath());
}

// Project files travel between systems: "\" separates folders on every one of them.
QString withSlashes(QString path)
{
    return path.replace(u'\\', u'/');
}

QString resolve(const QString &folder, const QString &path)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(withSlashes(path)));
}

// The path of a file relative to a folder, when the file lies in that folder or below.
std::optional<QString> relativeTo(const QString &folder, const QString &file)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (file.size() > prefix.size() && file.startsWith(prefix, FileNameCase))
        return file.mid(prefix.size());
    if (file.compare(folder, FileNameCase) == 0)
        return QStringLiteral(".");
    return std::nullopt;
}

// The first bytes a JSON reader skips before the document's value.
std::size_t leadingJsonSpace(std::string_view utf8)
{
    const std::size_t at = utf8.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? utf8.size() : at;
}

// What a file that is no JSON object starts with: its first line without surrounding
// blanks, at most 40 characters (a character outside the basic plane counts as one and
// is never cut in half).
QString startPiece(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    text = text.mid(start);
    if (const qsizetype lineFeed = text.indexOf(u'\n'); lineFeed >= 0)
        text = text.left(lineFeed);
    text = text.trimmed();
    qsizetype units = 0;
    for (qsizetype characters = 0; units < text.size() && characters < StartPieceLength; ++characters) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units).toString();
}

[[noreturn]] void throwJsonProblem(const QString &fullPath, QStringView text, std::string_view utf8,
                                   const FanwickProjectJsonContext::JsonException &error)
{
    if (error.Offset() == leadingJsonSpace(utf8)) {
        throw FanwickProjectException(
            fullPath,
            QStringLiteral("a project file is JSON that starts with {, but this one starts with \"") + startPiece(text)
                + QStringLiteral("\"."),
            1, 1, std::current_exception());
    }
    throw FanwickProjectException(fullPath,
                                  QStringLiteral("not valid project JSON at ")
                                      + error.Path().value_or(QStringLiteral("the start of the file"))
                                      + QStringLiteral("."),
                                  error.Line(), error.Column(), std::current_exception());
}

void throwIfStopped(const std::stop_token &token, const QString &what)
{
    if (token.stop_requested())
        throw Core::OperationCanceledException(what);
}

QString openingStopped()
{
    return QStringLiteral("Opening the project file was stopped.");
}

QString savingStopped()
{
    return QStringLiteral("Saving the project file was stopped.");
}

[[noreturn]] void throwFileError(const QFile &file, const QString &what)
{
    QString reason = file.errorString();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    if (reason.isEmpty())
        reason = QStringLiteral("unknown error");
    const QString message = what + file.fileName() + QStringLiteral(" (") + reason + QStringLiteral(").");
    if (file.error() == QFileDevice::PermissionsError)
        throw Core::AccessDeniedException(message);
    throw Core::IOException(message);
}

QString cannotRead()
{
    return QStringLiteral("Cannot read the project file ");
}

QByteArray readAll(QFile &file)
{
    if (!file.seek(0))
        throwFileError(file, cannotRead());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwFileError(file, cannotRead());
    return bytes;
}

// Where the last whole UTF-8 character of the bytes ends; what follows may be the start of
// one cut at the end of a piece.
std::size_t wholeCharacters(std::string_view bytes)
{
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const std::size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// The databases read so far, each once: keyed as Same compares them, without a key string
// per database. Open addressing over the targets' places keeps it to one small array.
class TargetSet
{
public:
    explicit TargetSet(const std::vector<SqlTarget> &targets)
        : m_targets(targets)
    {
    }

    // False when the target at the place names a database met before.
    bool Insert(std::size_t place)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const SqlTarget &target = m_targets[place];
        const std::uint64_t hash = hashOf(target.Database(), hashOf(target.Server(), 0xCBF29CE484222325ull));
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            Slot &slot = m_slots[at];
            if (slot.place == Empty) {
                slot = Slot{hash, place};
                ++m_count;
                return true;
            }
            if (slot.hash == hash && same(m_targets[slot.place], target))
                return false;
        }
    }

private:
    static constexpr std::size_t Empty = std::size_t(-1);

    struct Slot {
        std::uint64_t hash = 0;
        std::size_t place = Empty;
    };

    // The units of the upper-case key, without making it when the text is ASCII.
    static std::uint64_t hashOf(QStringView text, std::uint64_t seed)
    {
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii)
            return hashOfUnits(Detail::UpperCaseKey(text), seed);
        return hashOfUnits(text, seed);
    }

    // The units with ASCII letters upper-cased: for an upper-case key, the units as they are.
    static std::uint64_t hashOfUnits(QStringView text, std::uint64_t seed)
    {
        std::uint64_t hash = seed ^ std::uint64_t(text.size());
        for (const QChar c : text) {
            char16_t unit = c.unicode();
            if (unit >= u'a' && unit <= u'z')
                unit = char16_t(unit - (u'a' - u'A'));
            hash = (hash ^ unit) * 0x100000001B3ull;
        }
        // The low bits pick the slot: fold the high ones in.
        return hash ^ (hash >> 29);
    }

    static bool equal(QStringView a, QStringView b)
    {
        if (a.size() == b.size() && a.compare(b, Qt::CaseSensitive) == 0)
            return true;
        return Detail::UpperCaseKey(a) == Detail::UpperCaseKey(b);
    }

    static bool same(const SqlTarget &a, const SqlTarget &b)
    {
        return equal(a.Database(), b.Database()) && equal(a.Server(), b.Server());
    }

    void grow()
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<std::size_t>(64, m_slots.size() * 2)));
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.place == Empty)
                continue;
            std::size_t at = std::size_t(slot.hash) & mask;
            while (m_slots[at].place != Empty)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    const std::vector<SqlTarget> &m_targets;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// Reads a file of valid UTF-8 piece by piece, making each database's target as soon as it
// is read, so neither the whole text nor a document of it is ever held. False, with the
// file part read, when the text has bytes that are not UTF-8 (they are replaced on reading)
// or anything Parse refuses: such a file is read whole, so its problem is told as Parse
// tells it.
bool readPieces(QFile &file, const QString &fullPath, const std::stop_token &token, FanwickProjectFile &read,
                std::vector<SqlTarget> &targets)
{
    constexpr qsizetype PieceSize = 1 << 20;
    TargetSet taken(targets);
    FanwickProjectJsonContext::Reader reader([&](FanwickProjectDatabase &&database) {
        try {
            targets.push_back(FanwickProject::ReadTarget(database, fullPath));
        } catch (const FanwickProjectException &) {
            return false;
        }
        return taken.Insert(targets.size() - 1);
    });
    QByteArray piece;
    bool first = true;
    for (;;) {
        const qsizetype kept = piece.size();
        piece.resize(kept + PieceSize);
        const qint64 got = file.read(piece.data() + kept, PieceSize);
        if (got < 0)
            throwFileError(file, cannotRead());
        throwIfStopped(token, openingStopped());
        piece.resize(kept + qsizetype(got));
        const bool end = got == 0;
        std::string_view text(piece.constData(), std::size_t(piece.size()));
        if (first) {
            first = false;
            // Decoding the bytes drops one byte-order mark and Parse another.
            for (int marks = 0; marks < 2 && text.starts_with(Utf8Bom); ++marks)
                text.remove_prefix(Utf8Bom.size());
        }
        const std::size_t whole = end ? text.size() : wholeCharacters(text);
        text = text.substr(0, whole);
        if (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8() || !reader.Write(text))
            return false;
        if (end)
            return reader.Finish(read) && !targets.empty();
        piece.remove(0, qsizetype(text.data() + whole - piece.constData()));
    }
}

// The checks after the databases, and the project.
FanwickProject withTargets(const FanwickProjectFile &file, std::vector<SqlTarget> targets, const QString &fullPath)
{
    if (file.TimeoutSeconds && *file.TimeoutSeconds < 0) {
        throw FanwickProjectException(fullPath,
                                      QStringLiteral("timeoutSeconds can not be less than 0. Use 0 to wait for each batch."));
    }
    if (file.AtATime && (*file.AtATime < 1 || *file.AtATime > MaxAtATime)) {
        throw FanwickProjectException(fullPath, QStringLiteral("atATime must be from 1 to ") + QString::number(MaxAtATime)
                                                    + QStringLiteral("."));
    }
    if (file.MaxRows && *file.MaxRows < 1)
        throw FanwickProjectException(fullPath, QStringLiteral("maxRows must be 1 or more."));

    std::optional<QString> script = FanwickProject::ReadScript(file.Script, fullPath);
    QString name = isBlank(file.Name) ? FanwickProject::DefaultName(fullPath) : file.Name->trimmed();
    const RunOptions options = RunOptions()
                                   .WithStopOnFirstError(file.StopOnFirstError.value_or(false))
                                   .WithTransactionPerDatabase(file.TransactionPerDatabase.value_or(false))
                                   .WithTimeoutSeconds(file.TimeoutSeconds.value_or(0))
                                   .WithAtATime(file.AtATime.value_or(RunOptions::DefaultAtATime))
                                   .WithMaxRows(file.MaxRows.value_or(RunOptions::DefaultMaxRows));
    return FanwickProject(fullPath, DatabaseList(std::move(name), SharedList<SqlTarget>(std::move(targets))),
                          std::move(script), options);
}

// The checks and the project after the text was read into the file's shape.
FanwickProject fromFile(std::optional<FanwickProjectFile> file, const QString &fullPath)
{
    const bool anyDatabase = file && file->Databases
        && std::any_of(file->Databases->begin(), file->Databases->end(),
                       [](const std::optional<FanwickProjectDatabase> &database) { return database.has_value(); });
    if (!anyDatabase)
        throw FanwickProjectException(fullPath, noDatabasesProblem());

    // A set keyed as Same() compares: a long list is checked in one pass.
    std::vector<SqlTarget> targets;
    targets.reserve(file->Databases->size());
    TargetSet taken(targets);
    for (const std::optional<FanwickProjectDatabase> &database : *file->Databases) {
        if (!database)
            continue;
        targets.push_back(FanwickProject::ReadTarget(*database, fullPath));
        if (!taken.Insert(targets.size() - 1)) {
            const SqlTarget &target = targets.back();
            throw FanwickProjectException(fullPath, target.Database().trimmed() + QStringLiteral(" on ")
                                                        + target.Server().trimmed()
                                                        + QStringLiteral(" is in the list twice."));
        }
    }
    return withTargets(*file, std::move(targets), fullPath);
}

// Through a temporary file renamed over the old one: a failure (a full disk) leaves the
// old project as it was.
void writeFile(const QString &fullPath, const QByteArray &bytes)
{
    Core::AtomicFile::Write(fullPath, bytes, QStringLiteral("Cannot write the project file %1 (%2)."));
}

// Runs the file work on a pool thread so a slow disk does not hold up the caller's event
// loop; the coroutine resumes on the caller's thread.
template <typename T, typename Work>
QFuture<T> onPool(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QString signInWord(SqlSignIn signIn)
{
    switch (signIn) {
    case SqlSignIn::SqlLogin:
        return QStringLiteral("sql");
    case SqlSignIn::Windows:
        return QStringLiteral("windows");
    case SqlSignIn::Entra:
        return QStringLiteral("entra");
    }
    // Not one of the three: written as it is, so reading it back refuses it.
    return QString::number(static_cast<int>(signIn));
}

}

FanwickProject::FanwickProject(QString path, DatabaseList list, std::optional<QString> script, RunOptions options)
    : m_path(std::move(path))
    , m_list(std::move(list))
    , m_script(std::move(script))
    , m_options(options)
{
}

QString FanwickProject::ToString() const
{
    return Detail::RecordText(u"FanwickProject")
        .add(u"Path", m_path)
        .add(u"List", m_list.ToString())
        .add(u"Script", m_script)
        .add(u"Options", m_options.ToString())
        .text();
}

std::size_t qHash(const FanwickProject &project, std::size_t seed) noexcept
{
    return qHashMulti(seed, project.Path(), project.List(), project.Script().has_value(),
                      project.Script().value_or(QString()), project.Options());
}

QCoro::Task<FanwickProject> FanwickProject::LoadAsync(QString path, std::stop_token token)
{
    throwIfStopped(token, openingStopped());
    QString fullPath = fullPathOf(path);
    if (!QFileInfo(fullPath).isFile())
        throw Core::FileNotFoundException(QStringLiteral("Project file not found: ") + fullPath);
    // The future is a named local: a temporary inside the awaited expression would live
    // across the suspension, which some compilers get wrong.
    QFuture<FanwickProject> future =
        onPool<FanwickProject>([fullPath = std::move(fullPath), token = std::move(token)] {
            QFile file(fullPath);
            if (!file.open(QIODevice::ReadOnly))
                throwFileError(file, cannotRead());
            FanwickProjectFile read;
            std::vector<SqlTarget> targets;
            if (readPieces(file, fullPath, token, read, targets))
                return withTargets(read, std::move(targets), fullPath);
            targets = {};
            const QByteArray bytes = readAll(file);
            file.close();
            throwIfStopped(token, openingStopped());
            return Parse(QString::fromUtf8(bytes), fullPath);
        });
    co_return co_await future;
}

QCoro::Task<QString> FanwickProject::SaveAsync(QString path, DatabaseList list, std::optional<QString> script,
                                               RunOptions options, std::stop_token token)
{
    throwIfStopped(token, savingStopped());
    QString fullPath = fullPathOf(path);
    QFuture<QString> future = onPool<QString>([fullPath = std::move(fullPath), list = std::move(list),
                                                script = std::move(script), options, token = std::move(token)] {
        const QString text = ToJson(fullPath, list, script, options);
        // What cannot be read back is not written: the existing file stays as it is.
        Parse(text, fullPath);
        throwIfStopped(token, savingStopped());
        writeFile(fullPath, text.toUtf8());
        return fullPath;
    });
    co_return co_await future;
}

QString FanwickProject::WithSuffix(const QString &name)
{
    if (Detail::EndsWithIgnoringCase(name, Suffix))
        return name;
    const QStringView json = u".json";
    const QString base = Detail::EndsWithIgnoringCase(name, json) ? name.chopped(json.size()) : name;
    return base + Suffix.toString();
}

QString FanwickProject::DefaultName(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    if (Detail::EndsWithIgnoringCase(fileName, Suffix))
        return fileName.chopped(Suffix.size());
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

bool FanwickProject::Same(const SqlTarget &a, const SqlTarget &b)
{
    return Detail::EqualsIgnoringCase(a.Server().trimmed(), b.Server().trimmed())
        && Detail::EqualsIgnoringCase(a.Database().trimmed(), b.Database().trimmed());
}

FanwickProject FanwickProject::Parse(const QString &input, const QString &fullPath)
{
    QStringView text = input;
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text = text.mid(1);
    if (text.trimmed().isEmpty())
        throw FanwickProjectException(fullPath, emptyProblem(), 1, 1);

    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
    std::optional<FanwickProjectFile> file;
    try {
        file = FanwickProjectJsonContext::Read(bytes);
    } catch (const FanwickProjectJsonContext::JsonException &error) {
        throwJsonProblem(fullPath, text, bytes, error);
    }
    return fromFile(std::move(file), fullPath);
}

QString FanwickProject::ToJson(const QString &fullPath, const DatabaseList &list, const std::optional<QString> &script,
                               const RunOptions &options)
{
    const QString folder = folderOf(fullPath);
    FanwickProjectFile file;
    file.Name = list.Name();
    if (!isBlank(script)) {
        const QString full = resolve(folder, *script);
        const std::optional<QString> relative = relativeTo(folder, full);
        file.Script = relative ? withSlashes(*relative) : QDir::toNativeSeparators(full);
    }
    std::vector<std::optional<FanwickProjectDatabase>> databases;
    databases.reserve(list.Databases().size());
    for (const SqlTarget &target : list.Databases())
        databases.emplace_back(ToFile(target));
    file.Databases = std::move(databases);
    if (options.StopOnFirstError())
        file.StopOnFirstError = true;
    if (options.TransactionPerDatabase())
        file.TransactionPerDatabase = true;
    if (options.TimeoutSeconds() != 0)
        file.TimeoutSeconds = options.TimeoutSeconds();
    if (options.AtATime() != RunOptions::DefaultAtATime)
        file.AtATime = options.AtATime();
    if (options.MaxRows() != RunOptions::DefaultMaxRows)
        file.MaxRows = options.MaxRows();
    const std::string json = FanwickProjectJsonContext::Write(file);
    return QString::fromUtf8(json.data(), qsizetype(json.size())) + QStringLiteral("\r\n");
}

SqlTarget FanwickProject::ReadTarget(const FanwickProjectDatabase &database, const QString &fullPath)
{
    if (isBlank(database.Server) || isBlank(database.Database))
        throw FanwickProjectException(fullPath, serverAndDatabaseProblem());
    QString server = database.Server->trimmed();
    QString name = database.Database->trimmed();

    const QString word = database.SignIn ? database.SignIn->trimmed().toLower() : QStringLiteral("entra");
    SqlSignIn signIn;
    if (word == u"entra")
        signIn = SqlSignIn::Entra;
    else if (word == u"windows")
        signIn = SqlSignIn::Windows;
    else if (word == u"sql")
        signIn = SqlSignIn::SqlLogin;
    else
        throw FanwickProjectException(fullPath, QStringLiteral("signIn for ") + name
                                                    + QStringLiteral(" must be entra, windows or sql."));

    std::optional<QString> user;
    if (signIn == SqlSignIn::SqlLogin) {
        if (isBlank(database.User))
            throw FanwickProjectException(fullPath, name + sqlLoginUserProblem());
        user = database.User->trimmed();
    }
    return SqlTarget(std::move(server), std::move(name), signIn, database.TrustServerCertificate.value_or(false),
                     std::move(user));
}

std::optional<QString> FanwickProject::ReadScript(const std::optional<QString> &script, const QString &fullPath)
{
    if (isBlank(script))
        return std::nullopt;
    const QString written = script->trimmed();
    QString resolved = resolve(folderOf(fullPath), written);
    if (QFileInfo(resolved).isFile())
        return resolved;
    throw FanwickProjectException(fullPath, QStringLiteral("the script ") + written + QStringLiteral(" is not there."));
}

FanwickProjectDatabase FanwickProject::ToFile(const SqlTarget &target)
{
    FanwickProjectDatabase database;
    database.Server = target.Server();
    database.Database = target.Database();
    database.SignIn = signInWord(target.SignIn());
    if (target.SignIn() == SqlSignIn::SqlLogin)
        database.User = target.UserName();
    if (target.TrustServerCertificate())
        database.TrustServerCertificate = true;
    return database;
}

}
