#pragma once

#include "runner/RunResult.h"
#include "runner/RunResultSet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnwell::Fanwick {

// One CSV file of an export: its file name and its text.
struct RunCsvFile {
    QString Name;
    QString Text;
    friend bool operator==(const RunCsvFile &, const RunCsvFile &) = default;
};

// Writes the result sets of a run as CSV files: UTF-8 with a byte-order mark, CRLF after
// every line, fields quoted only when they hold a comma, a quote or a line break.
//
// One file "result-N.csv" per result-set position when every database that has a set
// there agrees on its columns (letter case aside), with the server and database in front
// of each row; otherwise one file "result-N-<server>-<database>.csv" per such database.
// Per-database names that would coincide (cleaning made them equal, or they differ only
// in letter case) get "-2", "-3", ... before the extension, so no file overwrites another.
class RunCsv
{
public:
    RunCsv() = delete;

    // Creates the folder (a relative one is taken from the current directory) with its
    // missing parents and writes every file of Files into it, replacing existing files of
    // the same names. Each file goes to a temporary file beside it first and is then moved
    // over its name, so a failure or a stop never leaves a half-written file under the
    // final name; files finished before it stay. Returns the full paths in writing order.
    // Throws IOException when the folder or a file cannot be written, and
    // OperationCanceledException when stopped.
    static QCoro::Task<std::vector<QString>> WriteAsync(QString folder, RunResult result, std::stop_token token);

    // The files of an export, in writing order.
    static std::vector<RunCsvFile> Files(const RunResult &result);

    // One file's text: the header line, then one line per row.
    static QString Write(const std::vector<QString> &header, const std::vector<RunRow> &rows);

    // One field as written; an absent cell (a database null) is an empty field.
    static QString Field(const std::optional<QString> &text);

    // The name with every character that file names cannot hold on Windows or Linux
    // (control characters and \ / : * ? " < > |) replaced by "_"; nothing else changes.
    static QString SafeName(const QString &name);
};

}
