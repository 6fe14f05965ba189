#include "support/tds/TdsScript.h"

#include "support/tds/TdsWire.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Tarnwell::Testing {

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

TdsResponse &TdsResponse::rowsWithoutDone(const TdsResultSet &set)
{
    QByteArray tokens = TdsWire::columnMetadata(set.columns);
    for (const TdsRow &values : set.rows)
        tokens += set.nullBitmapRows ? TdsWire::nbcRow(set.columns, values, set) : TdsWire::row(set.columns, values, set);
    Step step;
    step.bytes = tokens;
    m_steps.append(step);
    return *this;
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
    Step step;
    step.kind = Step::Kind::Repeat;
    step.bytes = block;
    step.times = times;
    m_steps.append(step);
    return addDone(TdsWire::Done::Count, 0xC1, std::uint64_t(set.rows.size()) * std::uint64_t(times));
}

TdsResponse &TdsResponse::repeatedTokens(const QByteArray &tokens, int times)
{
    if (times < 0)
        throw std::invalid_argument("repeatedTokens needs a count of zero or more");
    Step step;
    step.kind = Step::Kind::Repeat;
    step.bytes = tokens;
    step.times = times;
    m_steps.append(step);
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
    Step step;
    step.kind = Step::Kind::Done;
    step.doneToken = m_inProcedure ? TdsWire::Done::InProcToken : TdsWire::Done::Token;
    step.doneStatus = status;
    step.command = command;
    step.count = count;
    m_steps.append(step);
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
    Step step;
    step.kind = Step::Kind::Message;
    step.message = message;
    m_steps.append(step);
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
    Step status;
    status.bytes = TdsWire::returnStatus(returnStatus);
    m_steps.append(status);
    Step step;
    step.kind = Step::Kind::Done;
    step.doneToken = TdsWire::Done::ProcToken;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::useDatabase(const QString &database)
{
    Step step;
    step.kind = Step::Kind::UseDatabase;
    step.text = database;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::beginTransaction()
{
    Step step;
    step.kind = Step::Kind::Begin;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::commitTransaction()
{
    Step step;
    step.kind = Step::Kind::Commit;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::rollbackTransaction()
{
    Step step;
    step.kind = Step::Kind::Rollback;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::delay(int milliseconds)
{
    Step step;
    step.kind = Step::Kind::Delay;
    step.milliseconds = milliseconds;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::close()
{
    Step step;
    step.kind = Step::Kind::Close;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::garbage(const QByteArray &bytes)
{
    Step step;
    step.kind = Step::Kind::Garbage;
    step.bytes = bytes;
    m_steps.append(step);
    return *this;
}

TdsResponse &TdsResponse::rawTokens(const QByteArray &tokens)
{
    Step step;
    step.bytes = tokens;
    m_steps.append(step);
    return *this;
}

}
