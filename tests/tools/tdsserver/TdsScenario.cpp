#include "TdsScenario.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <boost/json.hpp>

#include <limits>
#include <stdexcept>

namespace json = boost::json;

namespace Tarnwell::Testing {

struct TdsScenario::Data {
    json::object root;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
    throw std::runtime_error(where + ": " + what);
}

QString text(const json::value &value, const std::string &where)
{
    if (!value.is_string())
        fail(where, "expected a string");
    const auto &s = value.get_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::int64_t integer(const json::value &value, const std::string &where)
{
    if (value.is_int64())
        return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= std::uint64_t(INT64_MAX))
        return std::int64_t(value.get_uint64());
    fail(where, "expected an integer");
}

bool boolean(const json::value &value, const std::string &where)
{
    if (!value.is_bool())
        fail(where, "expected true or false");
    return value.get_bool();
}

const json::object &object(const json::value &value, const std::string &where)
{
    if (!value.is_object())
        fail(where, "expected an object");
    return value.get_object();
}

const json::array &array(const json::value &value, const std::string &where)
{
    if (!value.is_array())
        fail(where, "expected an array");
    return value.get_array();
}

void onlyKeys(const json::object &o, std::initializer_list<const char *> keys, const std::string &where)
{
    for (const auto &member : o) {
        bool known = false;
        for (const char *key : keys)
            known = known || member.key() == key;
        if (!known)
            fail(where, "unknown key \"" + std::string(member.key()) + "\"");
    }
}

TdsType typeNamed(const QString &name, const std::string &where)
{
    static const QList<std::pair<QString, TdsType>> Names = {
        {"tinyint", TdsType::TinyInt}, {"smallint", TdsType::SmallInt}, {"int", TdsType::Int},
        {"bigint", TdsType::BigInt}, {"bit", TdsType::Bit}, {"decimal", TdsType::Decimal},
        {"numeric", TdsType::Numeric}, {"smallmoney", TdsType::SmallMoney}, {"money", TdsType::Money},
        {"real", TdsType::Real}, {"float", TdsType::Float}, {"date", TdsType::Date}, {"time", TdsType::Time},
        {"smalldatetime", TdsType::SmallDateTime}, {"datetime", TdsType::DateTime}, {"datetime2", TdsType::DateTime2},
        {"datetimeoffset", TdsType::DateTimeOffset}, {"uniqueidentifier", TdsType::UniqueIdentifier},
        {"char", TdsType::Char}, {"varchar", TdsType::VarChar}, {"nchar", TdsType::NChar},
        {"nvarchar", TdsType::NVarChar}, {"binary", TdsType::Binary}, {"varbinary", TdsType::VarBinary},
        {"text", TdsType::Text}, {"ntext", TdsType::NText}, {"image", TdsType::Image}, {"xml", TdsType::Xml},
        {"sql_variant", TdsType::SqlVariant}, {"udt", TdsType::Udt}};
    for (const auto &[n, type] : Names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return type;
    }
    fail(where, "unknown type \"" + name.toStdString() + "\"");
}

TdsColumn column(const json::value &value, const std::string &where)
{
    const json::object &o = object(value, where);
    onlyKeys(o, {"name", "type", "length", "precision", "scale", "nullable", "udtType"}, where);
    if (!o.contains("type"))
        fail(where, "a column needs a \"type\"");
    TdsColumn c = TdsColumn::of(o.contains("name") ? text(o.at("name"), where + ".name") : QString(),
                                typeNamed(text(o.at("type"), where + ".type"), where + ".type"));
    if (c.type == TdsType::Time || c.type == TdsType::DateTime2 || c.type == TdsType::DateTimeOffset)
        c.scale = 7;
    if (const auto *length = o.if_contains("length")) {
        if (length->is_string() && text(*length, where) == QLatin1String("max"))
            c.length = TdsColumn::Max;
        else
            c.length = int(integer(*length, where + ".length"));
    }
    if (const auto *p = o.if_contains("precision"))
        c.precision = int(integer(*p, where + ".precision"));
    if (const auto *s = o.if_contains("scale"))
        c.scale = int(integer(*s, where + ".scale"));
    if (const auto *n = o.if_contains("nullable"))
        c.nullable = boolean(*n, where + ".nullable");
    if (const auto *u = o.if_contains("udtType"))
        c.udtTypeName = text(*u, where + ".udtType");
    return c;
}

std::int64_t ticksOf(const QString &time, const std::string &where)
{
    static const QRegularExpression Pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,7}))?)?$"));
    const auto match = Pattern.match(time);
    if (!match.hasMatch())
        fail(where, "expected a time hh:mm[:ss[.fffffff]]");
    QString fraction = match.captured(4);
    fraction = fraction.leftJustified(7, QLatin1Char('0'));
    const std::int64_t seconds =
        match.captured(1).toLongLong() * 3600 + match.captured(2).toLongLong() * 60 + match.captured(3).toLongLong();
    return seconds * 10000000 + fraction.toLongLong();
}

QDate dateOf(const QString &date, const std::string &where)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    if (!parsed.isValid())
        fail(where, "expected a date yyyy-mm-dd");
    return parsed;
}

Sql::SqlValue plainValue(const TdsColumn &c, const json::value &v, const std::string &where)
{
    switch (c.type) {
    case TdsType::TinyInt:
    case TdsType::SmallInt:
    case TdsType::Int:
    case TdsType::BigInt:
        return integer(v, where);
    case TdsType::Bit:
        return v.is_bool() ? v.get_bool() : integer(v, where) != 0;
    case TdsType::Decimal:
    case TdsType::Numeric:
    case TdsType::SmallMoney:
    case TdsType::Money:
        if (v.is_string())
            return TdsValue::decimal(text(v, where)).value();
        return integer(v, where);
    case TdsType::Real:
    case TdsType::Float:
        if (!v.is_number())
            fail(where, "expected a number");
        return c.type == TdsType::Real ? Sql::SqlValue(float(v.to_number<double>())) : Sql::SqlValue(v.to_number<double>());
    case TdsType::Date:
        return Sql::SqlDateTime{dateOf(text(v, where), where), 0};
    case TdsType::Time:
        return Sql::SqlTime{ticksOf(text(v, where), where)};
    case TdsType::SmallDateTime:
    case TdsType::DateTime:
    case TdsType::DateTime2: {
        const QString s = text(v, where);
        const qsizetype split = s.indexOf(QRegularExpression(QStringLiteral("[T ]")));
        if (split < 0)
            return Sql::SqlDateTime{dateOf(s, where), 0};
        return Sql::SqlDateTime{dateOf(s.left(split), where), ticksOf(s.mid(split + 1), where)};
    }
    case TdsType::DateTimeOffset: {
        static const QRegularExpression Pattern(QStringLiteral("^(\\S+)[T ](\\S+?)([+-])(\\d{2}):(\\d{2})$"));
        const auto match = Pattern.match(text(v, where));
        if (!match.hasMatch())
            fail(where, "expected yyyy-mm-ddThh:mm:ss[.fffffff]+hh:mm");
        int offset = match.captured(4).toInt() * 60 + match.captured(5).toInt();
        if (match.captured(3) == QLatin1String("-"))
            offset = -offset;
        return Sql::SqlDateTimeOffset{dateOf(match.captured(1), where), ticksOf(match.captured(2), where), offset};
    }
    case TdsType::UniqueIdentifier: {
        const QUuid uuid(text(v, where));
        if (uuid.isNull() && !text(v, where).startsWith(QLatin1String("00000000")))
            fail(where, "expected a GUID");
        return uuid;
    }
    case TdsType::Binary:
    case TdsType::VarBinary:
    case TdsType::Image:
    case TdsType::Udt: {
        const QString s = text(v, where);
        if (!s.startsWith(QLatin1String("0x")))
            fail(where, "expected bytes as \"0x\" and hexadecimal digits");
        return Sql::SqlBytes{QByteArray::fromHex(s.mid(2).toLatin1())};
    }
    default:
        return text(v, where);
    }
}

TdsValue value(const TdsColumn &c, const json::value &v, const std::string &where)
{
    if (v.is_null())
        return TdsValue();
    if (c.type != TdsType::SqlVariant)
        return TdsValue(plainValue(c, v, where));
    if (v.is_object()) {
        const json::object &o = v.get_object();
        onlyKeys(o, {"type", "length", "precision", "scale", "value"}, where);
        json::object baseType = o;
        baseType.erase("value");
        const TdsColumn base = column(baseType, where);
        if (!o.contains("value"))
            fail(where, "a sql_variant object needs a \"value\"");
        return TdsValue::variant(base, plainValue(base, o.at("value"), where + ".value"));
    }
    if (v.is_bool())
        return TdsValue(v.get_bool());
    if (v.is_int64() || v.is_uint64())
        return TdsValue(integer(v, where));
    if (v.is_double())
        return TdsValue(v.get_double());
    return TdsValue(text(v, where));
}

TdsResultSet resultSet(const json::value &value, const std::string &where)
{
    const json::object &o = object(value, where);
    onlyKeys(o, {"columns", "rows", "nbcRows", "plpChunkSize"}, where);
    TdsResultSet set;
    if (!o.contains("columns"))
        fail(where, "a result set needs \"columns\"");
    int index = 0;
    for (const json::value &c : array(o.at("columns"), where + ".columns"))
        set.columns.append(column(c, where + ".columns[" + std::to_string(index++) + "]"));
    if (const auto *rows = o.if_contains("rows")) {
        int r = 0;
        for (const json::value &rowValue : array(*rows, where + ".rows")) {
            const std::string rowWhere = where + ".rows[" + std::to_string(r++) + "]";
            const json::array &cells = array(rowValue, rowWhere);
            if (qsizetype(cells.size()) != set.columns.size())
                fail(rowWhere, "a row needs one value per column");
            TdsRow row;
            for (qsizetype i = 0; i < set.columns.size(); ++i)
                row.append(Testing::value(set.columns[i], cells[std::size_t(i)], rowWhere + "[" + std::to_string(i) + "]"));
            set.rows.append(row);
        }
    }
    if (const auto *nbc = o.if_contains("nbcRows"))
        set.nullBitmapRows = boolean(*nbc, where + ".nbcRows");
    if (const auto *chunk = o.if_contains("plpChunkSize"))
        set.plpChunkSize = int(integer(*chunk, where + ".plpChunkSize"));
    return set;
}

TdsMessage message(const json::value &value, const std::string &where, int defaultSeverity)
{
    const json::object &o = object(value, where);
    onlyKeys(o, {"number", "text", "severity", "state", "line", "procedure"}, where);
    TdsMessage m;
    m.severity = defaultSeverity;
    if (const auto *v = o.if_contains("number"))
        m.number = int(integer(*v, where + ".number"));
    if (const auto *v = o.if_contains("text"))
        m.text = text(*v, where + ".text");
    if (const auto *v = o.if_contains("severity"))
        m.severity = int(integer(*v, where + ".severity"));
    if (const auto *v = o.if_contains("state"))
        m.state = int(integer(*v, where + ".state"));
    if (const auto *v = o.if_contains("line"))
        m.line = int(integer(*v, where + ".line"));
    if (const auto *v = o.if_contains("procedure"))
        m.procedure = text(*v, where + ".procedure");
    return m;
}

TdsResponse response(const json::value &value, const std::string &where)
{
    TdsResponse r;
    int index = 0;
    for (const json::value &stepValue : array(value, where)) {
        const std::string at = where + "[" + std::to_string(index++) + "]";
        const json::object &step = object(stepValue, at);
        if (step.size() != 1)
            fail(at, "a step has exactly one key");
        const std::string kind(step.begin()->key());
        const json::value &arg = step.begin()->value();
        try {
            if (kind == "rows")
                r.rows(resultSet(arg, at + ".rows"));
            else if (kind == "repeatedRows") {
                const std::string inner = at + ".repeatedRows";
                const json::object &repeated = object(arg, inner);
                onlyKeys(repeated, {"rows", "times"}, inner);
                if (!repeated.contains("rows") || !repeated.contains("times"))
                    fail(inner, "needs \"rows\" and \"times\"");
                const std::int64_t times = integer(repeated.at("times"), inner + ".times");
                if (times < 0 || times > std::numeric_limits<int>::max())
                    fail(inner + ".times", "expected a count from 0 to 2147483647");
                r.repeatedRows(resultSet(repeated.at("rows"), inner + ".rows"), int(times));
            }
            else if (kind == "rowsAffected")
                r.rowsAffected(std::uint64_t(integer(arg, at)));
            else if (kind == "done")
                r.done();
            else if (kind == "info")
                r.message(message(arg, at + ".info", 0));
            else if (kind == "error")
                r.message(message(arg, at + ".error", 16));
            else if (kind == "inProcedure")
                r.inProcedure();
            else if (kind == "procedureDone")
                r.procedureDone(int(integer(arg, at)));
            else if (kind == "useDatabase")
                r.useDatabase(text(arg, at));
            else if (kind == "beginTransaction")
                r.beginTransaction();
            else if (kind == "commitTransaction")
                r.commitTransaction();
            else if (kind == "rollbackTransaction")
                r.rollbackTransaction();
            else if (kind == "delay")
                r.delay(int(integer(arg, at)));
            else if (kind == "waitForAttention")
                r.waitForAttention();
            else if (kind == "close")
                r.close();
            else if (kind == "garbage")
                r.garbage(QByteArray::fromHex(text(arg, at).toLatin1()));
            else if (kind == "rawTokens")
                r.rawTokens(QByteArray::fromHex(text(arg, at).toLatin1()));
            else
                fail(at, "unknown step \"" + kind + "\"");
        } catch (const std::invalid_argument &error) {
            fail(at, error.what());
        }
    }
    return r;
}

TdsEncryption encryptionNamed(const QString &name, const std::string &where)
{
    if (name == QLatin1String("off"))
        return TdsEncryption::Off;
    if (name == QLatin1String("on"))
        return TdsEncryption::On;
    if (name == QLatin1String("notSupported"))
        return TdsEncryption::NotSupported;
    if (name == QLatin1String("required"))
        return TdsEncryption::Required;
    fail(where, "expected off, on, notSupported or required");
}

QByteArray readFile(const QString &path, const std::string &where)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(where, "cannot read " + path.toStdString());
    return file.readAll();
}

}

TdsValue scenarioValue(const TdsColumn &column, const QByteArray &jsonText)
{
    return value(column, json::parse(std::string_view(jsonText.constData(), std::size_t(jsonText.size()))), "value");
}

TdsScenario TdsScenario::load(const QString &path)
{
    return parse(readFile(path, "scenario"));
}

TdsScenario TdsScenario::parse(const QByteArray &jsonText)
{
    json::parse_options options;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    json::error_code error;
    json::value root = json::parse(std::string_view(jsonText.constData(), std::size_t(jsonText.size())), error, {}, options);
    if (error)
        fail("scenario", "not JSON: " + error.message());
    TdsScenario scenario;
    scenario.m_data = std::make_shared<Data>();
    scenario.m_data->root = object(root, "scenario");
    const json::object &o = scenario.m_data->root;
    onlyKeys(o,
             {"port", "portFile", "encryption", "certificate", "serverName", "productVersion", "edition", "databases",
              "logins", "accessToken", "fedAuthInfo", "tokenLoginName", "routing", "ignoreAttention", "attentionInOneDone", "packetSize", "tls13",
              "batches", "unscripted"},
             "scenario");
    if (const auto *port = o.if_contains("port")) {
        const std::int64_t p = integer(*port, "port");
        if (p < 0 || p > 65535)
            fail("port", "expected 0..65535");
        scenario.m_port = std::uint16_t(p);
    }
    if (const auto *file = o.if_contains("portFile"))
        scenario.m_portFile = text(*file, "portFile");
    // Check everything now, so that a bad file fails before the server starts.
    TdsTestServer probe;
    scenario.apply(probe);
    return scenario;
}

QString TdsScenario::certificateFolder() const
{
    return m_data && m_data->certificates ? m_data->certificates->folder() : QString();
}

void TdsScenario::apply(TdsTestServer &server)
{
    const json::object &o = m_data->root;
    if (const auto *v = o.if_contains("encryption"))
        server.setEncryption(encryptionNamed(text(*v, "encryption"), "encryption"));
    if (const auto *v = o.if_contains("certificate")) {
        if (v->is_string()) {
            const QString kind = text(*v, "certificate");
            static const QList<std::pair<QString, TestCertificateKind>> Kinds = {
                {"selfSigned", TestCertificateKind::SelfSigned}, {"trusted", TestCertificateKind::Trusted},
                {"wrongName", TestCertificateKind::WrongName}, {"expired", TestCertificateKind::Expired}};
            auto found = std::find_if(Kinds.begin(), Kinds.end(), [&](const auto &k) { return k.first == kind; });
            if (found == Kinds.end())
                fail("certificate", "expected selfSigned, trusted, wrongName, expired or an object with files");
            if (!m_data->certificates)
                m_data->certificates = std::make_unique<TestCertificates>();
            server.setTlsContext(m_data->certificates->serverContext(found->second));
        } else {
            const json::object &files = object(*v, "certificate");
            onlyKeys(files, {"certificateFile", "keyFile"}, "certificate");
            if (!files.contains("certificateFile") || !files.contains("keyFile"))
                fail("certificate", "needs \"certificateFile\" and \"keyFile\"");
            const QByteArray certificate = readFile(text(files.at("certificateFile"), "certificateFile"), "certificateFile");
            const QByteArray key = readFile(text(files.at("keyFile"), "keyFile"), "keyFile");
            try {
                server.setTlsContext(TestCertificates::serverContextFromPem(certificate, key));
            } catch (const std::runtime_error &error) {
                fail("certificate", error.what());
            }
        }
    }
    if (const auto *v = o.if_contains("serverName"))
        server.setServerName(text(*v, "serverName"));
    if (o.contains("productVersion") || o.contains("edition")) {
        server.setProductVersion(o.contains("productVersion") ? text(o.at("productVersion"), "productVersion")
                                                              : QStringLiteral("16.0.1000.6"),
                                 o.contains("edition") ? text(o.at("edition"), "edition")
                                                       : QStringLiteral("Developer Edition (64-bit)"));
    }
    if (const auto *v = o.if_contains("databases")) {
        QStringList names;
        for (const json::value &name : array(*v, "databases"))
            names.append(text(name, "databases[]"));
        server.setDatabases(names);
    }
    if (const auto *v = o.if_contains("logins")) {
        for (const json::value &login : array(*v, "logins")) {
            const json::object &l = object(login, "logins[]");
            onlyKeys(l, {"user", "password"}, "logins[]");
            if (!l.contains("user") || !l.contains("password"))
                fail("logins[]", "a login needs \"user\" and \"password\"");
            server.addLogin(text(l.at("user"), "logins[].user"), text(l.at("password"), "logins[].password"));
        }
    }
    if (const auto *v = o.if_contains("accessToken"))
        server.setExpectedAccessToken(text(*v, "accessToken"));
    if (const auto *v = o.if_contains("fedAuthInfo")) {
        const json::object &f = object(*v, "fedAuthInfo");
        onlyKeys(f, {"stsUrl", "spn"}, "fedAuthInfo");
        server.setFedAuthInfo(f.contains("stsUrl") ? text(f.at("stsUrl"), "fedAuthInfo.stsUrl") : QString(),
                              f.contains("spn") ? text(f.at("spn"), "fedAuthInfo.spn") : QString());
    }
    if (const auto *v = o.if_contains("tokenLoginName"))
        server.setTokenLoginName(text(*v, "tokenLoginName"));
    if (const auto *v = o.if_contains("routing")) {
        const json::object &r = object(*v, "routing");
        onlyKeys(r, {"host", "port"}, "routing");
        if (!r.contains("host") || !r.contains("port"))
            fail("routing", "needs \"host\" and \"port\"");
        server.setRouting(TdsRoute{text(r.at("host"), "routing.host"), std::uint16_t(integer(r.at("port"), "routing.port"))});
    }
    if (const auto *v = o.if_contains("tls13"))
        server.setTls13Allowed(boolean(*v, "tls13"));
    if (const auto *v = o.if_contains("ignoreAttention"))
        server.setIgnoreAttention(boolean(*v, "ignoreAttention"));
    if (const auto *v = o.if_contains("attentionInOneDone"))
        server.setAttentionInOneDone(boolean(*v, "attentionInOneDone"));
    if (const auto *v = o.if_contains("packetSize")) {
        const std::int64_t size = integer(*v, "packetSize");
        if (size != 0 && (size < 512 || size > 32767))
            fail("packetSize", "expected 0 or 512 to 32767");
        server.setGrantedPacketSize(int(size));
    }
    if (const auto *v = o.if_contains("batches")) {
        int index = 0;
        for (const json::value &batchValue : array(*v, "batches")) {
            const std::string at = "batches[" + std::to_string(index++) + "]";
            const json::object &b = object(batchValue, at);
            onlyKeys(b, {"text", "match", "times", "response"}, at);
            if (!b.contains("text") || !b.contains("response"))
                fail(at, "a batch needs \"text\" and \"response\"");
            const QString wanted = text(b.at("text"), at + ".text");
            const QString match = b.contains("match") ? text(b.at("match"), at + ".match") : QStringLiteral("exact");
            const int times = b.contains("times") ? int(integer(b.at("times"), at + ".times")) : -1;
            const TdsResponse answer = response(b.at("response"), at + ".response");
            if (match == QLatin1String("exact")) {
                server.addBatch(wanted, answer, times);
            } else if (match == QLatin1String("contains")) {
                server.addBatch([wanted](const QString &t) { return t.contains(wanted, Qt::CaseInsensitive); }, answer, times);
            } else if (match == QLatin1String("regex")) {
                const QRegularExpression pattern(wanted, QRegularExpression::CaseInsensitiveOption);
                if (!pattern.isValid())
                    fail(at + ".text", "not a valid regular expression");
                server.addBatch([pattern](const QString &t) { return pattern.match(t).hasMatch(); }, answer, times);
            } else {
                fail(at + ".match", "expected exact, contains or regex");
            }
        }
    }
    if (const auto *v = o.if_contains("unscripted"))
        server.setUnscriptedResponse(response(*v, "unscripted"));
}

}
