#pragma once

#include "sql/SqlValue.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <type_traits>

// What a test scripts for the loopback TDS server (TdsTestServer): column definitions,
// typed rows, server messages and whole responses to a batch.

namespace Tarnwell::Testing {

// Every SQL Server column type the test server can send.
enum class TdsType {
    TinyInt, SmallInt, Int, BigInt, Bit,
    Decimal, Numeric, SmallMoney, Money, Real, Float,
    Date, Time, SmallDateTime, DateTime, DateTime2, DateTimeOffset,
    UniqueIdentifier,
    Char, VarChar, NChar, NVarChar, Binary, VarBinary,
    Text, NText, Image, Xml, SqlVariant, Udt,
};

// One column of a result set.
//
// Nullable columns go out with the nullable wire types (INTN, FLTN, MONEYN, DATETIMN,
// BITN); NOT NULL columns of the int family, bit, money, float/real and
// datetime/smalldatetime go out with the fixed-length types, like SQL Server does.
// char/varchar/text use the collation SQL_Latin1_General_CP1_CI_AS (code page 1252).
struct TdsColumn {
    static constexpr int Max = -1;

    QString name;
    TdsType type = TdsType::Int;
    int length = 0;      // characters (char, varchar, nchar, nvarchar) or bytes (binary, varbinary); Max for (max)
    int precision = 18;  // decimal, numeric: 1..38
    int scale = 0;       // decimal, numeric: digits after the point; time, datetime2, datetimeoffset: 0..7
    bool nullable = true;
    QString udtTypeName; // Udt: the type's name, e.g. "hierarchyid"

    TdsColumn notNull() const { TdsColumn copy = *this; copy.nullable = false; return copy; }

    static TdsColumn of(const QString &name, TdsType type) { TdsColumn column; column.name = name; column.type = type; return column; }
    static TdsColumn tinyInt(const QString &name) { return of(name, TdsType::TinyInt); }
    static TdsColumn smallInt(const QString &name) { return of(name, TdsType::SmallInt); }
    static TdsColumn integer(const QString &name) { return of(name, TdsType::Int); }
    static TdsColumn bigInt(const QString &name) { return of(name, TdsType::BigInt); }
    static TdsColumn bit(const QString &name) { return of(name, TdsType::Bit); }
    static TdsColumn decimal(const QString &name, int precision, int scale) { return scaled(name, TdsType::Decimal, precision, scale); }
    static TdsColumn numeric(const QString &name, int precision, int scale) { return scaled(name, TdsType::Numeric, precision, scale); }
    static TdsColumn smallMoney(const QString &name) { return of(name, TdsType::SmallMoney); }
    static TdsColumn money(const QString &name) { return of(name, TdsType::Money); }
    static TdsColumn real(const QString &name) { return of(name, TdsType::Real); }
    static TdsColumn floating(const QString &name) { return of(name, TdsType::Float); }
    static TdsColumn date(const QString &name) { return of(name, TdsType::Date); }
    static TdsColumn time(const QString &name, int scale = 7) { return scaled(name, TdsType::Time, 0, scale); }
    static TdsColumn smallDateTime(const QString &name) { return of(name, TdsType::SmallDateTime); }
    static TdsColumn dateTime(const QString &name) { return of(name, TdsType::DateTime); }
    static TdsColumn dateTime2(const QString &name, int scale = 7) { return scaled(name, TdsType::DateTime2, 0, scale); }
    static TdsColumn dateTimeOffset(const QString &name, int scale = 7) { return scaled(name, TdsType::DateTimeOffset, 0, scale); }
    static TdsColumn uniqueIdentifier(const QString &name) { return of(name, TdsType::UniqueIdentifier); }
    static TdsColumn character(const QString &name, int length) { return sized(name, TdsType::Char, length); }
    static TdsColumn varChar(const QString &name, int length) { return sized(name, TdsType::VarChar, length); }
    static TdsColumn nChar(const QString &name, int length) { return sized(name, TdsType::NChar, length); }
    static TdsColumn nVarChar(const QString &name, int length) { return sized(name, TdsType::NVarChar, length); }
    static TdsColumn binary(const QString &name, int length) { return sized(name, TdsType::Binary, length); }
    static TdsColumn varBinary(const QString &name, int length) { return sized(name, TdsType::VarBinary, length); }
    static TdsColumn text(const QString &name) { return of(name, TdsType::Text); }
    static TdsColumn nText(const QString &name) { return of(name, TdsType::NText); }
    static TdsColumn image(const QString &name) { return of(name, TdsType::Image); }
    static TdsColumn xml(const QString &name) { return of(name, TdsType::Xml); }
    static TdsColumn sqlVariant(const QString &name) { return of(name, TdsType::SqlVariant); }
    static TdsColumn udt(const QString &name, const QString &typeName) { TdsColumn column = of(name, TdsType::Udt); column.udtTypeName = typeName; return column; }

private:
    static TdsColumn scaled(const QString &name, TdsType type, int precision, int scale)
    {
        TdsColumn column = of(name, type);
        column.precision = precision;
        column.scale = scale;
        return column;
    }
    static TdsColumn sized(const QString &name, TdsType type, int length)
    {
        TdsColumn column = of(name, type);
        column.length = length;
        return column;
    }
};

// One cell: a Tarnwell::Sql::SqlValue, or null. Which alternatives a column takes:
//   int family: integer; bit: bool (or 0/1); decimal/numeric/money/smallmoney:
//   SqlDecimal (rescaled to the column's scale) or integer; real/float: float or double;
//   date/datetime/smalldatetime/datetime2: SqlDateTime; time: SqlTime;
//   datetimeoffset: SqlDateTimeOffset (clock time at the offset);
//   uniqueidentifier: QUuid; char/varchar/text: QString (to code page 1252, '?' for
//   what it lacks) or SqlBytes (sent as they are); nchar/nvarchar/ntext/xml: QString;
//   binary/varbinary/image/udt: SqlBytes or QByteArray; sql_variant: see variant().
// char(n)/nchar(n)/binary(n) values are padded like SQL Server pads them.
// A value the column cannot take throws std::invalid_argument when the response is
// scripted, in the test's thread.
class TdsValue
{
public:
    TdsValue() = default;
    TdsValue(std::nullptr_t) {}
    TdsValue(const QByteArray &bytes) : m_value(Sql::SqlBytes{bytes}) {}
    template <typename T>
        requires(std::is_constructible_v<Sql::SqlValue, T &&> && !std::is_same_v<std::remove_cvref_t<T>, TdsValue>
                 && !std::is_same_v<std::remove_cvref_t<T>, QByteArray>)
    TdsValue(T &&value) : m_value(std::forward<T>(value))
    {
    }

    // A sql_variant cell holding a value of the given base type (int family, bit,
    // decimal, numeric, money, smallmoney, real, float, date, time, datetime,
    // smalldatetime, datetime2, datetimeoffset, uniqueidentifier, char, varchar, nchar,
    // nvarchar, binary, varbinary). A plain value in a sql_variant column picks its
    // base type by itself: integer -> int (bigint when it needs 64 bits), QString ->
    // nvarchar, bytes -> varbinary, bool -> bit, SqlDecimal -> decimal, double -> float,
    // float -> real, SqlDateTime -> datetime2, SqlTime -> time, SqlDateTimeOffset ->
    // datetimeoffset, QUuid -> uniqueidentifier.
    static TdsValue variant(const TdsColumn &baseType, Sql::SqlValue value);
    // "-12.3400" -> SqlDecimal{negative, 123400, scale 4}; throws on anything else.
    static TdsValue decimal(const QString &text);
    static TdsValue date(QDate date) { return TdsValue(Sql::SqlDateTime{date, 0}); }
    static TdsValue dateTime(QDate date, QTime time, std::int64_t extraTicks = 0);
    static TdsValue time(QTime time, std::int64_t extraTicks = 0);
    static TdsValue dateTimeOffset(QDate date, QTime time, int offsetMinutes, std::int64_t extraTicks = 0);

    const Sql::SqlValue &value() const { return m_value; }
    const std::optional<TdsColumn> &variantBaseType() const { return m_variantBaseType; }
    bool isNull() const { return std::holds_alternative<Sql::SqlNull>(m_value); }

private:
    Sql::SqlValue m_value = Sql::SqlNull{};
    std::optional<TdsColumn> m_variantBaseType;
};

using TdsRow = QList<TdsValue>;

struct TdsResultSet {
    QList<TdsColumn> columns;
    QList<TdsRow> rows;
    bool nullBitmapRows = false;  // NBCROW tokens instead of ROW
    int plpChunkSize = 8000;      // bytes per chunk of a (max), xml or udt value
    bool plpUnknownLength = false; // send (max) values with the "unknown length" marker
};

// A server message. Severity 10 or less goes out as an INFO token, above as ERROR.
struct TdsMessage {
    int number = 50000;
    QString text;
    int severity = 16;
    int state = 1;
    int line = 1;
    QString procedure;
};

// What the server answers to one batch, step by step. SQL Server ends every statement
// with a DONE token; the builder does the same, sets DONE_MORE on every DONE but the
// last, DONE_ERROR on a DONE that follows an error, and adds a final DONE when the
// last step is not one. Result sets and messages are encoded when they are scripted.
//
//   TdsResponse()
//       .info(0, "Starting")
//       .rows({{TdsColumn::integer("id"), TdsColumn::nVarChar("name", 50)},
//              {{1, "one"}, {2, nullptr}}})
//       .rowsAffected(3)
//       .error(547, "The INSERT statement conflicted ...", 16, 2)
//       .done();
class TdsResponse
{
public:
    // COLMETADATA, the rows, and a DONE with the row count (a SELECT).
    TdsResponse &rows(const TdsResultSet &set);
    // COLMETADATA and rows, no DONE (to put a delay or a close inside a result set).
    TdsResponse &rowsWithoutDone(const TdsResultSet &set);
    // COLMETADATA, the set's rows `times` times over, and a DONE with the whole count. The
    // rows are produced while the client reads them, so a result set of millions of rows
    // costs the server a few of them in memory (for benchmarks and large-result tests).
    TdsResponse &repeatedRows(const TdsResultSet &set, int times);
    // Token bytes as they are, `times` times over, produced while the client reads them: for
    // example the PLP chunks of one value of gigabytes, between rawTokens() that open and end it.
    TdsResponse &repeatedTokens(const QByteArray &tokens, int times);
    // A DONE with a count (an INSERT, UPDATE or DELETE that completed).
    TdsResponse &rowsAffected(std::uint64_t count);
    // A DONE without a count (a statement that returns nothing).
    TdsResponse &done();
    TdsResponse &info(int number, const QString &text, int line = 1, const QString &procedure = {});
    TdsResponse &error(int number, const QString &text, int severity = 16, int line = 1, const QString &procedure = {},
                       int state = 1);
    TdsResponse &message(const TdsMessage &message);
    // DONEs after this go out as DONEINPROC, as inside a stored procedure, until
    // procedureDone() adds RETURNSTATUS and DONEPROC.
    TdsResponse &inProcedure();
    TdsResponse &procedureDone(int returnStatus = 0);
    // Session state: ENVCHANGE (and for the database INFO 5701), as the statements would.
    TdsResponse &useDatabase(const QString &database);
    TdsResponse &beginTransaction();
    TdsResponse &commitTransaction();
    TdsResponse &rollbackTransaction();
    // Sends what came before, then waits: milliseconds, or until ATTENTION when negative.
    // An ATTENTION during the wait drops the rest and ends the response with DONE_ATTN.
    TdsResponse &delay(int milliseconds);
    TdsResponse &waitForAttention() { return delay(-1); }
    // Sends what came before and drops the connection at once (no DONE, no TLS close).
    TdsResponse &close();
    // Bytes as they are, where the next packet would go (inside TLS when encrypted).
    TdsResponse &garbage(const QByteArray &bytes);
    // Token bytes as they are, inside the response message.
    TdsResponse &rawTokens(const QByteArray &tokens);

    struct Step {
        enum class Kind { Tokens, Repeat, Message, Done, Delay, Close, Garbage, UseDatabase, Begin, Commit, Rollback };
        Kind kind = Kind::Tokens;
        QByteArray bytes;            // Tokens, Garbage, Repeat
        int times = 0;               // Repeat: how often the bytes go out
        TdsMessage message;          // Message
        std::uint8_t doneToken = 0;  // Done: 0xFD, 0xFE or 0xFF
        std::uint16_t doneStatus = 0;
        std::uint16_t command = 0;
        std::uint64_t count = 0;
        int milliseconds = 0;        // Delay
        QString text;                // UseDatabase
    };
    const QList<Step> &steps() const { return m_steps; }

private:
    TdsResponse &add(Step::Kind kind, QByteArray bytes = {});
    TdsResponse &addDone(std::uint16_t status, std::uint16_t command, std::uint64_t count);
    QList<Step> m_steps;
    bool m_inProcedure = false;
};


// The queries the test server answers by itself unless a script answers them: the SQL
// service's database listing and its connection test, as the service sends them.
extern const QString TdsCatalogueQuery;
extern const QString TdsConnectionTestQuery;

}
