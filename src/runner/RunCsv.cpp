#include "runner/RunCsv.h"

#include "core/Errors.h"

#include <QDir>
#include <QFuture>
#include <QPromise>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace Tarnwell::Fanwick {

namespace {

using Core::IOException;
using Core::OperationCanceledException;

constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";
// How many rows are written between two looks at the stop token.
constexpr std::size_t RowsBetweenStopChecks = 1024;

// The rows of one database's set within a file; in a shared file each row is preceded
// by the database's server and database.
struct FilePart {
    const DatabaseRun *run;
    SharedList<RunRow> rows;
};

struct FilePlan {
    QString name;
    std::vector<QString> header;
    bool shared;
    std::vector<FilePart> parts;
};

void throwIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The CSV export was stopped."));
}

// The CSV text is built as UTF-8 bytes directly: converting a whole UTF-16 text
// afterwards would double the work on large exports.
class CsvBuffer
{
public:
    void field(QStringView text)
    {
        // Most fields are ASCII without a sign that needs quotes: copy them narrowed in the
        // same pass that checks them, and redo the rare others.
        const char16_t *units = text.utf16();
        const std::size_t size = std::size_t(text.size());
        char *out = grow(size);
        char16_t high = 0;
        bool special = false;
        for (std::size_t i = 0; i < size; ++i) {
            const char16_t unit = units[i];
            out[i] = static_cast<char>(unit);
            high |= unit & 0xFF80;
            special |= NeedsQuotes[unit & 0x7F];
        }
        if (high == 0 && !special)
            return;
        m_size -= size;
        slowField(text, special);
    }

    void cell(const RunCell &cell)
    {
        if (cell)
            field(*cell);
    }

    void comma() { *grow(1) = ','; }
    void lineEnd()
    {
        char *out = grow(2);
        out[0] = '\r';
        out[1] = '\n';
    }

    void header(const std::vector<QString> &names)
    {
        bool first = true;
        for (const QString &name : names) {
            if (!first)
                comma();
            first = false;
            field(name);
        }
        lineEnd();
    }

    void row(const RunRow &row, bool first)
    {
        // Texts are read in place, not copied out of the row.
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (!first)
                comma();
            first = false;
            if (!row.IsNull(i))
                field(row.Text(i));
        }
        lineEnd();
    }

    const char *data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }
    QString text() const { return QString::fromUtf8(m_data.get(), qsizetype(m_size)); }

private:
    // Characters that make a field quoted; only the low seven bits index it, so a
    // non-ASCII unit may set it falsely, which the slow path sorts out.
    static constexpr auto NeedsQuotes = [] {
        std::array<bool, 128> table{};
        table[','] = table['"'] = table['\r'] = table['\n'] = true;
        return table;
    }();

    // Room for count more bytes at the end; returns where they go.
    char *grow(std::size_t count)
    {
        if (m_size + count > m_capacity) {
            const std::size_t capacity = std::max({m_capacity * 2, m_size + count, std::size_t(64 * 1024)});
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            if (m_size != 0)
                std::memcpy(data.get(), m_data.get(), m_size);
            m_data = std::move(data);
            m_capacity = capacity;
        }
        char *at = m_data.get() + m_size;
        m_size += count;
        return at;
    }

    void append(QStringView text)
    {
        const QByteArray utf8 = text.toUtf8();
        std::memcpy(grow(std::size_t(utf8.size())), utf8.constData(), std::size_t(utf8.size()));
    }

    void slowField(QStringView text, bool maybeQuoted)
    {
        const bool quote = maybeQuoted
            && std::any_of(text.begin(), text.end(), [](QChar c) {
                   return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
               });
        if (!quote) {
            append(text);
            return;
        }
        *grow(1) = '"';
        qsizetype start = 0;
        for (qsizetype at = text.indexOf(u'"'); at >= 0; at = text.indexOf(u'"', at + 1)) {
            append(text.mid(start, at + 1 - start));
            *grow(1) = '"';
            start = at + 1;
        }
        append(text.mid(start));
        *grow(1) = '"';
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

CsvBuffer render(const FilePlan &plan, const std::stop_token &token)
{
    CsvBuffer out;
    out.header(plan.header);
    std::size_t written = 0;
    for (const FilePart &part : plan.parts) {
        for (const RunRow &row : part.rows) {
            if (++written % RowsBetweenStopChecks == 0)
                throwIfStopped(token);
            if (plan.shared) {
                out.field(part.run->Target().Server());
                out.comma();
                out.field(part.run->Target().Database());
            }
            out.row(row, !plan.shared);
        }
    }
    return out;
}

bool sameColumns(const SharedList<QString> &a, const SharedList<QString> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Windows file names ignore letter case, and exported files travel: names that differ
// only in case count as the same name.
QString takeName(const QString &stem, QSet<QString> &used)
{
    QString name = stem + QStringLiteral(".csv");
    for (int suffix = 2; used.contains(name.toCaseFolded()); ++suffix)
        name = stem + QLatin1Char('-') + QString::number(suffix) + QStringLiteral(".csv");
    used.insert(name.toCaseFolded());
    return name;
}

std::vector<FilePlan> plan(const RunResult &result)
{
    std::size_t positions = 0;
    for (const DatabaseRun &run : result.Databases())
        positions = std::max(positions, run.ResultSets().size());

    std::vector<FilePlan> plans;
    QSet<QString> used;
    for (std::size_t index = 0; index < positions; ++index) {
        const QString position = QString::number(index + 1);
        std::vector<const DatabaseRun *> runs;
        for (const DatabaseRun &run : result.Databases()) {
            if (run.ResultSets().size() > index)
                runs.push_back(&run);
        }
        const RunResultSet &firstSet = runs.front()->ResultSets()[index];
        bool agree = true;
        for (const DatabaseRun *run : runs)
            agree = agree && sameColumns(run->ResultSets()[index].Columns(), firstSet.Columns());

        if (agree) {
            FilePlan file{takeName(QStringLiteral("result-") + position, used),
                          {QStringLiteral("Server"), QStringLiteral("Database")},
                          true,
                          {}};
            file.header.insert(file.header.end(), firstSet.Columns().begin(), firstSet.Columns().end());
            for (const DatabaseRun *run : runs)
                file.parts.push_back({run, run->ResultSets()[index].Rows()});
            plans.push_back(std::move(file));
            continue;
        }
        for (const DatabaseRun *run : runs) {
            const RunResultSet &set = run->ResultSets()[index];
            const QString stem = QStringLiteral("result-") + position + QLatin1Char('-')
                + RunCsv::SafeName(run->Target().Server()) + QLatin1Char('-')
                + RunCsv::SafeName(run->Target().Database());
            plans.push_back({takeName(stem, used), set.Columns().items(), false, {{run, set.Rows()}}});
        }
    }
    return plans;
}

QString reasonText(QString reason)
{
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
}

void createFolder(const QString &folder)
{
    std::error_code error;
    const std::filesystem::path path(folder.toStdU16String());
    std::filesystem::create_directories(path, error);
    if (!error && !std::filesystem::is_directory(path, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        throw IOException(QStringLiteral("Cannot write the CSV files to ") + folder
                          + QStringLiteral(": the folder cannot be created (")
                          + reasonText(QString::fromStdString(error.message())) + QStringLiteral(")."));
    }
}

IOException cannotWrite(const QString &path, const QString &reason)
{
    return IOException(QStringLiteral("Cannot write the CSV file ") + path + QStringLiteral(" (") + reasonText(reason)
                       + QStringLiteral(")."));
}

// A file under a fresh name beside the target, made with the permissions a new file
// gets; removed again unless it was moved over the target.
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const QString &target)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            m_file.setFileName(target + QLatin1Char('.')
                               + QString::number(QRandomGenerator::global()->generate64(), 36)
                               + QStringLiteral(".tmp"));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_open = true;
                return;
            }
            // Only a name that is taken already is worth another try.
            if (!QFileInfo::exists(m_file.fileName()))
                return;
        }
    }
    ~TemporaryBeside()
    {
        if (m_open && !m_moved) {
            m_file.close();
            m_file.remove();
        }
    }
    TemporaryBeside(const TemporaryBeside &) = delete;
    TemporaryBeside &operator=(const TemporaryBeside &) = delete;

    bool isOpen() const noexcept { return m_open; }
    QFile &file() noexcept { return m_file; }
    void markMoved() noexcept { m_moved = true; }

private:
    QFile m_file;
    bool m_open = false;
    bool m_moved = false;
};

// Writes to a temporary file beside the target and moves it over the target's name only
// once it is complete: a failure or a stop leaves no half-written file under that name.
// No flush to the disk: the files are an export the user can repeat, and a flush per
// file would cost more than the writing itself.
void writeFile(const QString &path, const CsvBuffer &bytes, const std::stop_token &token)
{
    TemporaryBeside temporary(path);
    QFile &file = temporary.file();
    if (!temporary.isOpen())
        throw cannotWrite(path, file.errorString());
    const qint64 markSize = sizeof Utf8ByteOrderMark - 1;
    if (file.write(Utf8ByteOrderMark, markSize) != markSize
        || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        throw cannotWrite(path, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw cannotWrite(path, file.errorString());
    // A replaced file keeps its permissions.
    if (const QFileInfo existing(path); existing.isFile())
        file.setPermissions(existing.permissions());
    throwIfStopped(token);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw cannotWrite(path, QString::fromStdString(error.message()));
    temporary.markMoved();
}

std::vector<QString> writeFiles(const QString &folder, const RunResult &result, const std::stop_token &token)
{
    throwIfStopped(token);
    createFolder(folder);
    const QDir dir(folder);
    std::vector<QString> written;
    for (const FilePlan &file : plan(result)) {
        throwIfStopped(token);
        const QString path = dir.filePath(file.name);
        writeFile(path, render(file, token), token);
        written.push_back(path);
    }
    return written;
}

}

QCoro::Task<std::vector<QString>> RunCsv::WriteAsync(QString folder, RunResult result, std::stop_token token)
{
    throwIfStopped(token);
    if (folder.trimmed().isEmpty())
        throw Core::ArgumentException(QStringLiteral("Choose a folder for the CSV files."), QStringLiteral("folder"));
    QString fullPath = QDir::cleanPath(QDir(folder).absolutePath());

    // The writing runs on a pool thread so a large export does not hold up the caller's
    // event loop; the coroutine resumes on the caller's thread.
    auto promise = std::make_shared<QPromise<std::vector<QString>>>();
    QFuture<std::vector<QString>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, fullPath = std::move(fullPath), result = std::move(result), token = std::move(token)] {
            try {
                promise->addResult(writeFiles(fullPath, result, token));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    co_return co_await future;
}

std::vector<RunCsvFile> RunCsv::Files(const RunResult &result)
{
    std::vector<RunCsvFile> files;
    const std::stop_token never;
    for (const FilePlan &file : plan(result))
        files.push_back({file.name, render(file, never).text()});
    return files;
}

QString RunCsv::Write(const std::vector<QString> &header, const std::vector<RunRow> &rows)
{
    CsvBuffer out;
    out.header(header);
    for (const RunRow &row : rows)
        out.row(row, true);
    return out.text();
}

QString RunCsv::Field(const std::optional<QString> &text)
{
    CsvBuffer out;
    out.cell(text);
    return out.text();
}

QString RunCsv::SafeName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit == u'\\' || unit == u'/' || unit == u':' || unit == u'*' || unit == u'?'
            || unit == u'"' || unit == u'<' || unit == u'>' || unit == u'|')
            c = QLatin1Char('_');
    }
    return safe;
}

}
