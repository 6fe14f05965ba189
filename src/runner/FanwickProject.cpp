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
#include <QSet>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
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

QByteArray readFile(const QString &fullPath)
{
    const QString what = QStringLiteral("Cannot read the project file ");
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly))
        throwFileError(file, what);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwFileError(file, what);
    return bytes;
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
            const QByteArray bytes = readFile(fullPath);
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

    const bool anyDatabase = file && file->Databases
        && std::any_of(file->Databases->begin(), file->Databases->end(),
                       [](const std::optional<FanwickProjectDatabase> &database) { return database.has_value(); });
    if (!anyDatabase)
        throw FanwickProjectException(fullPath, noDatabasesProblem());

    // Same() as a set key: a long list is checked in one pass.
    std::vector<SqlTarget> targets;
    QSet<std::pair<QString, QString>> taken;
    for (const std::optional<FanwickProjectDatabase> &database : *file->Databases) {
        if (!database)
            continue;
        SqlTarget target = ReadTarget(*database, fullPath);
        const auto key = std::make_pair(Detail::UpperCaseKey(target.Server().trimmed()),
                                        Detail::UpperCaseKey(target.Database().trimmed()));
        if (taken.contains(key)) {
            throw FanwickProjectException(fullPath, target.Database().trimmed() + QStringLiteral(" on ")
                                                        + target.Server().trimmed()
                                                        + QStringLiteral(" is in the list twice."));
        }
        taken.insert(key);
        targets.push_back(std::move(target));
    }

    if (file->TimeoutSeconds && *file->TimeoutSeconds < 0) {
        throw FanwickProjectException(fullPath,
                                      QStringLiteral("timeoutSeconds can not be less than 0. Use 0 to wait for each batch."));
    }
    if (file->AtATime && (*file->AtATime < 1 || *file->AtATime > MaxAtATime)) {
        throw FanwickProjectException(fullPath, QStringLiteral("atATime must be from 1 to ") + QString::number(MaxAtATime)
                                                    + QStringLiteral("."));
    }
    if (file->MaxRows && *file->MaxRows < 1)
        throw FanwickProjectException(fullPath, QStringLiteral("maxRows must be 1 or more."));

    std::optional<QString> script = ReadScript(file->Script, fullPath);
    QString name = isBlank(file->Name) ? DefaultName(fullPath) : file->Name->trimmed();
    const RunOptions options = RunOptions()
                                   .WithStopOnFirstError(file->StopOnFirstError.value_or(false))
                                   .WithTransactionPerDatabase(file->TransactionPerDatabase.value_or(false))
                                   .WithTimeoutSeconds(file->TimeoutSeconds.value_or(0))
                                   .WithAtATime(file->AtATime.value_or(RunOptions::DefaultAtATime))
                                   .WithMaxRows(file->MaxRows.value_or(RunOptions::DefaultMaxRows));
    return FanwickProject(fullPath, DatabaseList(std::move(name), SharedList<SqlTarget>(std::move(targets))),
                          std::move(script), options);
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
