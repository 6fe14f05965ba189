#include "support/tds/TdsScript.h"

#include "support/tds/TdsWire.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Tarnwell::Testing {

const QString TdsCatalogueQuery = QStringLiteral(
    "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
    "N'model', N'msdb') ORDER BY name");
const QString TdsConnectionTestQuery = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS nvarchar(128)), "
    "SUSER_SNAME(), DB_NAME()");

namespace {
constexpr std::int64_t TicksPerMillisecond = 10000;
}

TdsValue TdsValue::variant(const TdsColumn &baseType, Sql::SqlValue value)
{
    TdsValue cell(std::move(value));
    cell.m_variantBaseType = baseType;
    return cell;
}

TdsValue TdsValue::decimal(const QString &text)
{
    static const QRegularExpression Pattern(QStringLiteral("^(-)?([0-9]+)(?:\\.([0-9]*))?$"));
    const auto match = Pattern.match(text);
    if (!match.hasMatch())
        throw std::invalid_argument("not a decimal: " + text.toStdString());
    const QString digits = match.captured(2) + match.captured(3);
    if (digits.size() > 38)
        throw std::invalid_argument("more than 38 digits: " + text.toStdString());
    Sql::SqlDecimal decimal;
    decimal.negative = !match.captured(1).isEmpty();
    for (QChar c : digits)
        decimal.magnitude = decimal.magnitude * 10 + Sql::UInt128(c.digitValue());
    decimal.scale = std::uint8_t(match.captured(3).size());
    if (decimal.magnitude == 0)
        decimal.negative = false;
    return TdsValue(decimal);
}

TdsValue TdsValue::dateTime(QDate date, QTime time, std::int64_t extraTicks)
{
    return TdsValue(Sql::SqlDateTime{date, time.msecsSinceStartOfDay() * TicksPerMillisecond + extraTicks});
}

TdsValue TdsValue::time(QTime time, std::int64_t extraTicks)
{
    return TdsValue(Sql::SqlTime{time.msecsSinceStartOfDay() * TicksPerMillisecond + extraTicks});
}

TdsValue TdsValue::dateTimeOffset(QDate date, QTime time, int offsetMinutes, std::int64_t extraTicks)
{
    return TdsValue(
        Sql::SqlDateTimeOffset{date, time.msecsSinceStartOfDay() * TicksPerMillisecond + extraTicks, offsetMinutes});
}

TdsResponse &TdsResponse::add(Step::Kind kind, QByteArray bytes)
{
    Step step;
    step.kind = kind;
    step.bytes = std::move(bytes);
    m_steps.append(std::move(step));
    return *this;
}

TdsResponse &TdsResponse::rowsWithoutDone(const TdsResultSet &set)
{
    QByteArray tokens = TdsWire::columnMetadata(set.columns);
    for (const TdsRow &values : set.rows)
        tokens += set.nullBitmapRows ? TdsWire::nbcRow(set.columns, values, set) : TdsWire::row(set.columns, values, set);
    return add(Step::Kind::Tokens, tokens);
}

TdsResponse &TdsResponse::rows(const TdsResultSet &set)
{
    rowsWithoutDone(set);
    return addDone(TdsWire::Done::Count, 0xC1, std::uint64_t(set.rows.size()));
}

TdsResponse &TdsResponse::repeatedRows(const TdsResultSet &set, int times)
{
    if (times < 0)
        throw std::invalid_argument("repeatedRows needs a count of zero or more");
    TdsResultSet header = set;
    header.rows.clear();
    rowsWithoutDone(header);
    QByteArray block;
    for (const TdsRow &values : set.rows)
        block += set.nullBitmapRows ? TdsWire::nbcRow(set.columns, values, set) : TdsWire::row(set.columns, values, set);
    add(Step::Kind::Repeat, block).m_steps.last().times = times;
    return addDone(TdsWire::Done::Count, 0xC1, std::uint64_t(set.rows.size()) * std::uint64_t(times));
}

TdsResponse &TdsResponse::repeatedTokens(const QByteArray &tokens, int times)
{
    if (times < 0)
        throw std::invalid_argument("repeatedTokens needs a count of zero or more");
    add(Step::Kind::Repeat, tokens).m_steps.last().times = times;
    return *this;
}

TdsResponse &TdsResponse::rowsAffected(std::uint64_t count)
{
    return addDone(TdsWire::Done::Count, 0xC3, count);
}

TdsResponse &TdsResponse::done()
{
    return addDone(0, 0, 0);
}

TdsResponse &TdsResponse::addDone(std::uint16_t status, std::uint16_t command, std::uint64_t count)
{
    Step &step = add(Step::Kind::Done).m_steps.last();
    step.doneToken = m_inProcedure ? TdsWire::Done::InProcToken : TdsWire::Done::Token;
    step.doneStatus = status;
    step.command = command;
    step.count = count;
    return *this;
}

TdsResponse &TdsResponse::info(int number, const QString &text, int line, const QString &procedure)
{
    return message(TdsMessage{number, text, 0, 1, line, procedure});
}

TdsResponse &TdsResponse::error(int number, const QString &text, int severity, int line, const QString &procedure, int state)
{
    return message(TdsMessage{number, text, severity, state, line, procedure});
}

TdsResponse &TdsResponse::message(const TdsMessage &message)
{
    TdsWire::messageToken(message, {}); // refuses what cannot be encoded, here in the test's thread
    add(Step::Kind::Message).m_steps.last().message = message;
    return *this;
}

TdsResponse &TdsResponse::inProcedure()
{
    m_inProcedure = true;
    return *this;
}

TdsResponse &TdsResponse::procedureDone(int returnStatus)
{
    m_inProcedure = false;
    add(Step::Kind::Tokens, TdsWire::returnStatus(returnStatus));
    add(Step::Kind::Done).m_steps.last().doneToken = TdsWire::Done::ProcToken;
    return *this;
}

TdsResponse &TdsResponse::useDatabase(const QString &database)
{
    add(Step::Kind::UseDatabase).m_steps.last().text = database;
    return *this;
}

TdsResponse &TdsResponse::beginTransaction()
{
    return add(Step::Kind::Begin);
}

TdsResponse &TdsResponse::commitTransaction()
{
    return add(Step::Kind::Commit);
}

TdsResponse &TdsResponse::rollbackTransaction()
{
    return add(Step::Kind::Rollback);
}

TdsResponse &TdsResponse::delay(int milliseconds)
{
    add(Step::Kind::Delay).m_steps.last().milliseconds = milliseconds;
    return *this;
}

TdsResponse &TdsResponse::close()
{
    return add(Step::Kind::Close);
}

TdsResponse &TdsResponse::garbage(const QByteArray &bytes)
{
    return add(Step::Kind::Garbage, bytes);
}

TdsResponse &TdsResponse::rawTokens(const QByteArray &tokens)
{
    return add(Step::Kind::Tokens, tokens);
}

}
