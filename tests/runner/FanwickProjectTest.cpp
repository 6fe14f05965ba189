#include "runner/FanwickProject.h"

#include "core/Errors.h"
#include "runner/FanwickProjectJsonContext.h"
#include "support/FileBytes.h"
#include "support/FullDisk.h"
#include "support/TestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

using namespace Tarnwell::Fanwick;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

Q_DECLARE_METATYPE(RunOptions)
Q_DECLARE_METATYPE(SqlTarget)
Q_DECLARE_METATYPE(DatabaseList)
Q_DECLARE_METATYPE(FanwickProjectDatabase)

namespace {

const QString NoDatabases =
    QStringLiteral("give the \"databases\" to run the script on, each with its \"server\" and \"database\".");
const QString NeedsServerAndDatabase = QStringLiteral("each database needs a \"server\" and a \"database\".");
const QString NeedsUser =
    QStringLiteral(" signs in with sql, so it needs a \"user\". The password is never kept in a project file.");
const QString Empty = QStringLiteral("the file is empty. A project file is JSON that starts with {.");
const QString StartsWith = QStringLiteral("a project file is JSON that starts with {, but this one starts with \"");

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop, bool &done)
{
    try {
        outcome.value.emplace(co_await task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    done = true;
    loop.quit();
}

template <typename T>
Outcome<T> wait(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    QEventLoop loop;
    bool done = false;
    capture(std::move(task), outcome, loop, done);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done)
        qFatal("the project file work did not finish");
    return outcome;
}

Outcome<FanwickProject> load(const QString &path, std::stop_token token = {})
{
    return wait(FanwickProject::LoadAsync(path, std::move(token)));
}

Outcome<QString> save(const QString &path, const DatabaseList &list, const std::optional<QString> &script,
                      const RunOptions &options = {}, std::stop_token token = {})
{
    return wait(FanwickProject::SaveAsync(path, list, script, options, std::move(token)));
}

// The error's type and message as one text, so a wrong kind of error shows in the diff.
QString describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const Tarnwell::Core::Exception &exception) {
        return exception.typeName() + QStringLiteral(": ") + exception.message();
    } catch (const std::exception &exception) {
        return QStringLiteral("std::exception: ") + QString::fromUtf8(exception.what());
    }
}

template <typename T>
QString describe(const Outcome<T> &outcome)
{
    return describe(outcome.error);
}

QString projectError(const QString &message)
{
    return QStringLiteral("Tarnwell::Fanwick::FanwickProjectException: ") + message;
}

std::optional<FanwickProjectException> parseError(const QString &text, const QString &path)
{
    try {
        FanwickProject::Parse(text, path);
    } catch (const FanwickProjectException &error) {
        return error;
    }
    return std::nullopt;
}

DatabaseList listOf(const QString &name, std::vector<SqlTarget> targets)
{
    return DatabaseList(name, SharedList<SqlTarget>(std::move(targets)));
}

SqlTarget entra(const QString &server, const QString &database)
{
    return SqlTarget(server, database, SqlSignIn::Entra, false);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

QString targetsText(const DatabaseList &list)
{
    QStringList texts;
    for (const SqlTarget &target : list.Databases())
        texts << target.ToString();
    return texts.join(u'\n');
}

// A database object for a file's "databases".
QByteArray db(const char *server, const char *database, const char *more = "")
{
    return QByteArray("{\"server\": \"") + server + "\", \"database\": \"" + database + "\"" + more + "}";
}

}

class FanwickProjectTest : public QObject
{
    Q_OBJECT

private:
    std::optional<QTemporaryDir> m_dir;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    QString writeFile(const QString &relative, const QByteArray &bytes) const
    {
        return Tarnwell::Testing::WrittenFile(path(relative), bytes);
    }

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { m_dir.reset(); }

    // ---- Reading: every problem, in the order the checks run ----

    void parseProblems_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");

        const int none = 0;
        const QByteArray fine = "{\"databases\": [" + db("s", "d") + "]";

        QTest::newRow("empty") << QByteArray() << Empty << 1 << 1;
        QTest::newRow("blanks") << QByteArray(" \r\n\t \n") << Empty << 1 << 1;
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << Empty << 1 << 1;
        QTest::newRow("byte-order mark and blanks") << QByteArray("\xEF\xBB\xBF  \r\n ") << Empty << 1 << 1;
        QTest::newRow("no-break spaces") << QByteArray("\xC2\xA0\xC2\xA0") << Empty << 1 << 1;

        QTest::newRow("plain text") << QByteArray("hello world\r\nsecond line")
                                    << StartsWith + QStringLiteral("hello world\".") << 1 << 1;
        QTest::newRow("plain text after blank lines")
            << QByteArray("\n\n   Name: sales  \nmore") << StartsWith + QStringLiteral("Name: sales\".") << 1 << 1;
        QTest::newRow("plain text after byte-order mark")
            << QByteArray("\xEF\xBB\xBFservers.txt") << StartsWith + QStringLiteral("servers.txt\".") << 1 << 1;
        QTest::newRow("first line cut at 40 characters")
            << QByteArray("abcdefghij0123456789ABCDEFGHIJ0123456789xyz and more\nline two")
            << StartsWith + QStringLiteral("abcdefghij0123456789ABCDEFGHIJ0123456789\".") << 1 << 1;
        QTest::newRow("letters outside ASCII count as one character each")
            << QByteArray("\xC3\xA9").repeated(39) + "\xF0\x9F\x98\x80" + "zz"
            << StartsWith + QString(QChar(0xE9)).repeated(39) + QString::fromUtf8("\xF0\x9F\x98\x80") + u'"' + u'.'
            << 1 << 1;
        QTest::newRow("an array") << QByteArray("[\"srv\", \"db\"]")
                                  << StartsWith + QStringLiteral("[\"srv\", \"db\"]\".") << 1 << 1;
        QTest::newRow("a string") << QByteArray("  \"text\"") << StartsWith + QStringLiteral("\"text\"\".") << 1 << 1;
        QTest::newRow("a number") << QByteArray("42") << StartsWith + QStringLiteral("42\".") << 1 << 1;

        QTest::newRow("bad literal")
            << QByteArray("{\n  \"databases\": [\n    { \"server\": tru }\n  ]\n}")
            << QStringLiteral("not valid project JSON at $.databases[0].server.") << 3 << 17;
        QTest::newRow("missing comma") << QByteArray("{\r\n  \"name\": \"a\"\r\n  \"databases\": []\r\n}")
                                       << QStringLiteral("not valid project JSON at $.name.") << 3 << 3;
        QTest::newRow("ends inside an array") << QByteArray("{\"databases\": [")
                                              << QStringLiteral("not valid project JSON at $.databases[0].") << 1
                                              << 16;
        QTest::newRow("second element broken")
            << QByteArray("{\"databases\": [" + db("a", "b") + ", {\"server\": }]}")
            << QStringLiteral("not valid project JSON at $.databases[1].server.") << 1 << 61;
        QTest::newRow("only a comment") << QByteArray("// nothing here\n")
                                        << QStringLiteral("not valid project JSON at the start of the file.") << 2
                                        << 1;
        QTest::newRow("text after the object") << QByteArray("{\"databases\": []} x")
                                               << QStringLiteral("not valid project JSON at $.") << 1 << 19;
        QTest::newRow("bad escape") << QByteArray("{\"name\": \"a\\qb\"}")
                                    << QStringLiteral("not valid project JSON at $.name.") << 1 << 13;
        QTest::newRow("key that needs brackets") << QByteArray("{\"a.b\": tru}")
                                                 << QStringLiteral("not valid project JSON at $['a.b'].") << 1 << 9;
        QTest::newRow("column counts bytes")
            << QByteArray("{\"name\": \"\xC3\xA9\xC3\xA9\" \"x\": 1}")
            << QStringLiteral("not valid project JSON at $.name.") << 1 << 17;

        QTest::newRow("name is a number") << QByteArray("{\"name\": 5, \"databases\": []}")
                                          << QStringLiteral("not valid project JSON at $.name.") << 1 << 10;
        QTest::newRow("databases is an object") << QByteArray("{\"databases\": {}}")
                                                << QStringLiteral("not valid project JSON at $.databases.") << 1
                                                << 15;
        QTest::newRow("database is a string") << QByteArray("{\"databases\": [\"x\"]}")
                                              << QStringLiteral("not valid project JSON at $.databases[0].") << 1
                                              << 16;
        QTest::newRow("signIn is a number")
            << QByteArray("{\n  \"databases\": [\n    {\"server\": \"s\", \"database\": \"d\", \"signIn\": 1}\n  ]\n}")
            << QStringLiteral("not valid project JSON at $.databases[0].signIn.") << 3 << 48;
        QTest::newRow("trust is a string")
            << QByteArray("{\"databases\": [" + db("s", "d", ", \"trustServerCertificate\": \"yes\"") + "]}")
            << QStringLiteral("not valid project JSON at $.databases[0].trustServerCertificate.") << 1 << 75;
        QTest::newRow("bool is a string") << QByteArray("{\"stopOnFirstError\": \"true\"}")
                                          << QStringLiteral("not valid project JSON at $.stopOnFirstError.") << 1
                                          << 22;
        QTest::newRow("integer is a fraction") << QByteArray("{\"atATime\": 2.5}")
                                               << QStringLiteral("not valid project JSON at $.atATime.") << 1 << 13;
        QTest::newRow("integer with a point") << QByteArray("{\"atATime\": 4.0}")
                                              << QStringLiteral("not valid project JSON at $.atATime.") << 1 << 13;
        QTest::newRow("integer with an exponent") << QByteArray("{\"maxRows\": 1e3}")
                                                  << QStringLiteral("not valid project JSON at $.maxRows.") << 1 << 13;
        QTest::newRow("integer above the range") << QByteArray("{\"timeoutSeconds\": 2147483648}")
                                                 << QStringLiteral("not valid project JSON at $.timeoutSeconds.") << 1
                                                 << 20;
        QTest::newRow("integer below the range") << QByteArray("{\"maxRows\": -2147483649}")
                                                 << QStringLiteral("not valid project JSON at $.maxRows.") << 1 << 13;
        QTest::newRow("integer far above 64 bits") << QByteArray("{\"maxRows\": 99999999999999999999999}")
                                                   << QStringLiteral("not valid project JSON at $.maxRows.") << 1
                                                   << 13;
        QTest::newRow("integer is a string") << QByteArray("{\"timeoutSeconds\": \"30\"}")
                                             << QStringLiteral("not valid project JSON at $.timeoutSeconds.") << 1
                                             << 20;
        QTest::newRow("path keeps the key as written") << QByteArray("{\"ATATIME\": true}")
                                                       << QStringLiteral("not valid project JSON at $.ATATIME.") << 1
                                                       << 13;
        QTest::newRow("the last of keys differing in case counts")
            << QByteArray("{\"atATime\": 5, \"AtATime\": \"x\"}")
            << QStringLiteral("not valid project JSON at $.AtATime.") << 1 << 27;
        QTest::newRow("array after a comment") << QByteArray("// list\n[1]")
                                               << QStringLiteral("not valid project JSON at $.") << 2 << 1;

        QTest::newRow("null document") << QByteArray("null") << NoDatabases << none << none;
        QTest::newRow("no databases key") << QByteArray("{\"name\": \"x\"}") << NoDatabases << none << none;
        QTest::newRow("databases null") << QByteArray("{\"databases\": null}") << NoDatabases << none << none;
        QTest::newRow("databases empty") << QByteArray("{\"databases\": []}") << NoDatabases << none << none;
        QTest::newRow("databases all null") << QByteArray("{\"databases\": [null, null,]}") << NoDatabases << none
                                            << none;

        QTest::newRow("no server") << QByteArray("{\"databases\": [{\"database\": \"d\"}]}") << NeedsServerAndDatabase
                                   << none << none;
        QTest::newRow("blank database") << QByteArray("{\"databases\": [" + db("s", " \\t ") + "]}")
                                        << NeedsServerAndDatabase << none << none;
        QTest::newRow("server null") << QByteArray("{\"databases\": [{\"server\": null, \"database\": \"d\"}]}")
                                     << NeedsServerAndDatabase << none << none;
        QTest::newRow("unknown sign-in word")
            << QByteArray("{\"databases\": [" + db("s", " Sales ", ", \"signIn\": \"azure\"") + "]}")
            << QStringLiteral("signIn for Sales must be entra, windows or sql.") << none << none;
        QTest::newRow("blank sign-in word")
            << QByteArray("{\"databases\": [" + db("s", "Sales", ", \"signIn\": \"  \"") + "]}")
            << QStringLiteral("signIn for Sales must be entra, windows or sql.") << none << none;
        QTest::newRow("empty sign-in word")
            << QByteArray("{\"databases\": [" + db("s", "Sales", ", \"signIn\": \"\"") + "]}")
            << QStringLiteral("signIn for Sales must be entra, windows or sql.") << none << none;
        QTest::newRow("sql login without user")
            << QByteArray("{\"databases\": [" + db("s", " Sales ", ", \"signIn\": \"sql\"") + "]}")
            << QStringLiteral("Sales") + NeedsUser << none << none;
        QTest::newRow("sql login with blank user")
            << QByteArray("{\"databases\": [" + db("s", "Sales", ", \"signIn\": \"sql\", \"user\": \" \"") + "]}")
            << QStringLiteral("Sales") + NeedsUser << none << none;
        QTest::newRow("the same database twice, in other case and blanks")
            << QByteArray("{\"databases\": [" + db("Srv1", "Sales") + ", " + db(" srv1 ", "SALES  ") + "]}")
            << QStringLiteral("SALES on srv1 is in the list twice.") << none << none;
        QTest::newRow("the same database twice, letters outside ASCII")
            << QByteArray("{\"databases\": [" + db("srv", "Caf\xC3\xA9 \xEF\xBF\xBD") + ", " + db("s\xC3\xA9", "d") + ", "
                          + db("SRV", "CAF\xC3\x89 \xEF\xBF\xBD") + "]}")
            << QString::fromUtf8("CAF\xC3\x89 \xEF\xBF\xBD on SRV is in the list twice.") << none << none;
        QTest::newRow("the first target problem wins")
            << QByteArray("{\"databases\": [" + db("s", "a", ", \"signIn\": \"x\"") + ", " + db("s", "A") + ", "
                          + db("s", "a") + "]}")
            << QStringLiteral("signIn for a must be entra, windows or sql.") << none << none;

        QTest::newRow("timeoutSeconds below 0") << fine + ", \"timeoutSeconds\": -1}"
                                                << QStringLiteral("timeoutSeconds can not be less than 0. Use 0 to "
                                                                  "wait for each batch.")
                                                << none << none;
        QTest::newRow("atATime 0") << fine + ", \"atATime\": 0}" << QStringLiteral("atATime must be from 1 to 32.")
                                   << none << none;
        QTest::newRow("atATime 33") << fine + ", \"atATime\": 33}" << QStringLiteral("atATime must be from 1 to 32.")
                                    << none << none;
        QTest::newRow("atATime negative") << fine + ", \"atATime\": -4}"
                                          << QStringLiteral("atATime must be from 1 to 32.") << none << none;
        QTest::newRow("maxRows 0") << fine + ", \"maxRows\": 0}" << QStringLiteral("maxRows must be 1 or more.")
                                   << none << none;
        QTest::newRow("maxRows -0") << fine + ", \"maxRows\": -0}" << QStringLiteral("maxRows must be 1 or more.")
                                    << none << none;
        QTest::newRow("missing script") << fine + ", \"script\": \" scripts/nope.sql \"}"
                                        << QStringLiteral("the script scripts/nope.sql is not there.") << none << none;
        QTest::newRow("script is a folder") << fine + ", \"script\": \".\"}"
                                            << QStringLiteral("the script . is not there.") << none << none;

        QTest::newRow("targets before options")
            << QByteArray("{\"atATime\": 0, \"databases\": [" + db("s", "d") + ", " + db("S", "D") + "]}")
            << QStringLiteral("D on S is in the list twice.") << none << none;
        QTest::newRow("timeout before atATime") << fine + ", \"atATime\": 0, \"timeoutSeconds\": -5}"
                                                << QStringLiteral("timeoutSeconds can not be less than 0. Use 0 to "
                                                                  "wait for each batch.")
                                                << none << none;
        QTest::newRow("atATime before maxRows") << fine + ", \"maxRows\": 0, \"atATime\": 0}"
                                                << QStringLiteral("atATime must be from 1 to 32.") << none << none;
        QTest::newRow("options before script") << fine + ", \"script\": \"nope.sql\", \"maxRows\": 0}"
                                               << QStringLiteral("maxRows must be 1 or more.") << none << none;
    }

    void parseProblems()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QFETCH(int, line);
        QFETCH(int, column);

        const QString file = path(QStringLiteral("Sales.fanwick.json"));
        const std::optional<FanwickProjectException> error = parseError(QString::fromUtf8(text), file);
        QVERIFY2(error, "the text was accepted");
        QCOMPARE(error->Problem(), problem);
        QCOMPARE(error->Path(), file);
        if (line == 0) {
            QCOMPARE(error->Line(), std::nullopt);
            QCOMPARE(error->message(), file + QStringLiteral(": ") + problem);
        } else {
            QCOMPARE(error->Line(), std::optional<std::int64_t>(line));
            QCOMPARE(error->Column(), std::optional<std::int64_t>(column));
            QCOMPARE(error->message(), file + QStringLiteral(" line ") + QString::number(line)
                                           + QStringLiteral(", column ") + QString::number(column)
                                           + QStringLiteral(": ") + problem);
        }
        // Opening the file tells the same, though it reads the file another way.
        QCOMPARE(describe(load(writeFile(QStringLiteral("Sales.fanwick.json"), text))), projectError(error->message()));
    }

    void jsonErrorsCarryTheReadersError()
    {
        const std::optional<FanwickProjectException> error =
            parseError(QStringLiteral("{\"atATime\": \"x\"}"), path(QStringLiteral("p.fanwick.json")));
        QVERIFY(error);
                try {
            std::rethrow_exception(error->inner());
        } catch (const FanwickProjectJsonContext::JsonException &inner) {
            QCOMPARE(inner.Path(), std::optional<QString>(QStringLiteral("$.atATime")));
            QCOMPARE(inner.Line(), 1);
            QCOMPARE(inner.Column(), 13);
        } catch (...) {
            QFAIL("the inner error is not the reader's");
        }

        const std::optional<FanwickProjectException> rulesError =
            parseError(QStringLiteral("{\"databases\": []}"), path(QStringLiteral("p.fanwick.json")));
        QVERIFY(rulesError);
        QVERIFY(!rulesError->inner());
    }

    void nestingTooDeepIsAJsonError()
    {
        const QByteArray text = "{\"databases\": " + QByteArray(100, '[') + QByteArray(100, ']') + "}";
        const std::optional<FanwickProjectException> error =
            parseError(QString::fromUtf8(text), path(QStringLiteral("p.fanwick.json")));
        QVERIFY(error);
        // The object is the first level, so the 64th bracket would be the 65th.
        QCOMPARE(error->Problem(),
                 QStringLiteral("not valid project JSON at $.databases") + QStringLiteral("[0]").repeated(63)
                     + QStringLiteral("."));
        QCOMPARE(error->Line(), std::optional<std::int64_t>(1));
        QCOMPARE(error->Column(), std::optional<std::int64_t>(78));
    }

    void hugeInputsDoNotCrash()
    {
        const QString file = path(QStringLiteral("p.fanwick.json"));
        const QByteArray deep = QByteArray(1'000'000, '[');
        std::optional<FanwickProjectException> error = parseError(QString::fromUtf8(deep), file);
        QVERIFY(error);
        QCOMPARE(error->Problem(),
                 QStringLiteral("not valid project JSON at $") + QStringLiteral("[0]").repeated(64) + QStringLiteral("."));
        QCOMPARE(error->Column(), std::optional<std::int64_t>(65));

        const QByteArray deepInside = "{\"databases\": [" + QByteArray(1'000'000, '{');
        error = parseError(QString::fromUtf8(deepInside), file);
        QVERIFY(error);
        QVERIFY(error->Problem().startsWith(QStringLiteral("not valid project JSON at $.databases[0]")));

        // Many databases: read in one pass, without comparing each pair.
        QByteArray many = "{\"databases\": [";
        for (int i = 0; i < 50'000; ++i)
            many += db("srv", QByteArray::number(i).constData()) + ",";
        many += db("SRV", "49999") + "]}";
        error = parseError(QString::fromUtf8(many), file);
        QVERIFY(error);
        QCOMPARE(error->Problem(), QStringLiteral("49999 on SRV is in the list twice."));

        // Thousands of keys that differ only in letter case: the last one counts, found
        // without a pass over the text for each.
        QByteArray variants = "{\"databases\": [" + db("s", "d") + "]";
        const QByteArray key = "timeoutseconds";
        for (int pattern = 0; pattern < (1 << key.size()); ++pattern) {
            QByteArray cased = key;
            for (int letter = 0; letter < key.size(); ++letter) {
                if (pattern & (1 << letter))
                    cased[letter] = char(cased[letter] - 'a' + 'A');
            }
            variants += ", \"" + cased + "\": " + QByteArray::number(pattern);
        }
        variants += "}";
        QCOMPARE(FanwickProject::Parse(QString::fromUtf8(variants), file).Options().TimeoutSeconds(),
                 (1 << key.size()) - 1);

        const QByteArray longName = "{\"name\": \"" + QByteArray(4'000'000, 'n') + "\", \"databases\": [" + db("s", "d")
            + "]}";
        const FanwickProject project = FanwickProject::Parse(QString::fromUtf8(longName), file);
        QCOMPARE(project.List().Name().size(), 4'000'000);
    }

    // ---- Reading: what is accepted ----

    void lenientReading()
    {
        const QString file = path(QStringLiteral("Sales.fanwick.json"));
        const QByteArray text = "\xEF\xBB\xBF/* a project */\r\n{\r\n"
                                "  // the databases to run on\r\n"
                                "  \"DATABASES\": [\r\n"
                                "    {\"Server\": \"srv1\", \"DATABASE\": \"a\", \"signin\": \" SQL \", \"User\": \" sa \"},\r\n"
                                "    null,\r\n"
                                "    {\"server\": \"srv2\", \"database\": \"b\", \"signIn\": \"Windows\", \"user\": \"ignored\","
                                " \"TrustServerCertificate\": true,},\r\n"
                                "    {\"server\": \" srv3 \", \"database\": \" c \", \"signIn\": null, \"password\": \"x\"},\r\n"
                                "  ],\r\n"
                                "  \"password\": \"secret\", \"unknown\": {\"deep\": [1, 2]},\r\n"
                                "}\r\n";
        const FanwickProject project = FanwickProject::Parse(QString::fromUtf8(text), file);

        QCOMPARE(project.Path(), file);
        QCOMPARE(project.List().Name(), QStringLiteral("Sales"));
        QCOMPARE(project.Script(), std::nullopt);
        QCOMPARE(project.Options(), RunOptions());
        const DatabaseList expected = listOf(QStringLiteral("x"),
                                             {SqlTarget(QStringLiteral("srv1"), QStringLiteral("a"), SqlSignIn::SqlLogin,
                                                        false, QStringLiteral("sa")),
                                              SqlTarget(QStringLiteral("srv2"), QStringLiteral("b"), SqlSignIn::Windows, true),
                                              entra(QStringLiteral("srv3"), QStringLiteral("c"))});
        QCOMPARE(targetsText(project.List()), targetsText(expected));

        const Outcome<FanwickProject> loaded = load(writeFile(QStringLiteral("Sales.fanwick.json"), text));
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->List().Name(), QStringLiteral("Sales"));
        QCOMPARE(targetsText(loaded.value->List()), targetsText(expected));
        QCOMPARE(loaded.value->Options(), RunOptions());
    }

    void options_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<RunOptions>("expected");

        QTest::newRow("absent") << QByteArray() << RunOptions();
        QTest::newRow("null") << QByteArray(", \"atATime\": null, \"stopOnFirstError\": null, \"maxRows\": null")
                              << RunOptions();
        QTest::newRow("all set") << QByteArray(", \"stopOnFirstError\": true, \"transactionPerDatabase\": true, "
                                               "\"timeoutSeconds\": 30, \"atATime\": 8, \"maxRows\": 50")
                                 << RunOptions()
                                        .WithStopOnFirstError(true)
                                        .WithTransactionPerDatabase(true)
                                        .WithTimeoutSeconds(30)
                                        .WithAtATime(8)
                                        .WithMaxRows(50);
        QTest::newRow("false flags") << QByteArray(", \"stopOnFirstError\": false, \"transactionPerDatabase\": false")
                                     << RunOptions();
        QTest::newRow("atATime 1") << QByteArray(", \"atATime\": 1") << RunOptions().WithAtATime(1);
        QTest::newRow("atATime 32") << QByteArray(", \"atATime\": 32") << RunOptions().WithAtATime(32);
        QTest::newRow("timeout 0 is no limit") << QByteArray(", \"timeoutSeconds\": 0") << RunOptions();
        QTest::newRow("a very large timeout") << QByteArray(", \"timeoutSeconds\": 2147483647")
                                              << RunOptions().WithTimeoutSeconds(2147483647);
        QTest::newRow("maxRows 1") << QByteArray(", \"maxRows\": 1") << RunOptions().WithMaxRows(1);
        QTest::newRow("keys in any case") << QByteArray(", \"ATATIME\": 3, \"MaxRows\": 7")
                                          << RunOptions().WithAtATime(3).WithMaxRows(7);
        QTest::newRow("the last of keys differing in case counts")
            << QByteArray(", \"atATime\": 2, \"ATATIME\": 3, \"maxRows\": 9, \"MAXROWS\": 8, \"maxRows\": 7")
            << RunOptions().WithAtATime(3).WithMaxRows(7);
        QTest::newRow("an earlier wrong value is replaced") << QByteArray(", \"atATime\": \"x\", \"atATime\": 5")
                                                            << RunOptions().WithAtATime(5);
    }

    void options()
    {
        QFETCH(QByteArray, members);
        QFETCH(RunOptions, expected);
        const QByteArray text = "{\"databases\": [" + db("s", "d") + "]" + members + "}";
        const FanwickProject project = FanwickProject::Parse(QString::fromUtf8(text), path(QStringLiteral("p.fanwick.json")));
        QCOMPARE(project.Options(), expected);
        const Outcome<FanwickProject> loaded = load(writeFile(QStringLiteral("p.fanwick.json"), text));
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Options(), expected);
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("expected");

        QTest::newRow("absent") << QByteArray() << QStringLiteral("Sales 2024");
        QTest::newRow("null") << QByteArray("\"name\": null,") << QStringLiteral("Sales 2024");
        QTest::newRow("blank") << QByteArray("\"name\": \" \\t \",") << QStringLiteral("Sales 2024");
        QTest::newRow("trimmed") << QByteArray("\"name\": \"  Nightly <checks> & 'fixes'  \",")
                                 << QStringLiteral("Nightly <checks> & 'fixes'");
        QTest::newRow("escapes") << QByteArray("\"name\": \"a\\\"b\\\\c\\u00e9\\ud83d\\ude00\",")
                                 << QStringLiteral("a\"b\\c") + QChar(0xE9) + QString::fromUtf8("\xF0\x9F\x98\x80");
    }

    void names()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, expected);
        const QByteArray text = "{" + member + "\"databases\": [" + db("s", "d") + "]}";
        const FanwickProject project =
            FanwickProject::Parse(QString::fromUtf8(text), path(QStringLiteral("Sales 2024.Fanwick.Json")));
        QCOMPARE(project.List().Name(), expected);
    }

    void readTarget_data()
    {
        QTest::addColumn<QByteArray>("database");
        QTest::addColumn<QString>("expected");

        const auto text = [](const SqlTarget &target) { return target.ToString(); };
        QTest::newRow("sign-in absent means entra") << db(" srv ", " db ") << text(entra("srv", "db"));
        QTest::newRow("sign-in null means entra") << db("srv", "db", ", \"signIn\": null") << text(entra("srv", "db"));
        QTest::newRow("sql in capitals with blanks")
            << db("srv", "db", ", \"signIn\": \"  SQL \", \"user\": \" app_user \"")
            << text(SqlTarget("srv", "db", SqlSignIn::SqlLogin, false, QStringLiteral("app_user")));
        QTest::newRow("windows drops a user") << db("srv", "db", ", \"signIn\": \"WINDOWS\", \"user\": \"me\"")
                                              << text(SqlTarget("srv", "db", SqlSignIn::Windows, false));
        QTest::newRow("entra drops a user") << db("srv", "db", ", \"signIn\": \"Entra\", \"user\": \"me\"")
                                            << text(SqlTarget("srv", "db", SqlSignIn::Entra, false));
        QTest::newRow("trust set") << db("srv", "db", ", \"trustServerCertificate\": true")
                                   << text(SqlTarget("srv", "db", SqlSignIn::Entra, true));
        QTest::newRow("trust false") << db("srv", "db", ", \"trustServerCertificate\": false")
                                     << text(SqlTarget("srv", "db", SqlSignIn::Entra, false));
        QTest::newRow("a password is ignored") << db("srv", "db", ", \"signIn\": \"sql\", \"user\": \"u\", \"Password\": \"pw\"")
                                               << text(SqlTarget("srv", "db", SqlSignIn::SqlLogin, false, QStringLiteral("u")));
    }

    void readTarget()
    {
        QFETCH(QByteArray, database);
        QFETCH(QString, expected);
        const QByteArray text = "{\"databases\": [" + database + "]}";
        const FanwickProject project = FanwickProject::Parse(QString::fromUtf8(text), path(QStringLiteral("p.fanwick.json")));
        QCOMPARE(project.List().Databases().size(), std::size_t(1));
        QCOMPARE(project.List().Databases()[0].ToString(), expected);
    }

    void readScript()
    {
        const QString project = path(QStringLiteral("proj/p.fanwick.json"));
        const QString inSub = writeFile(QStringLiteral("proj/scripts/run.sql"), "SELECT 1;");
        const QString elsewhere = writeFile(QStringLiteral("other/x.sql"), "SELECT 2;");

        QCOMPARE(FanwickProject::ReadScript(std::nullopt, project), std::nullopt);
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral("  "), project), std::nullopt);
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral(" scripts/run.sql "), project), std::optional(inSub));
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral("./scripts/../scripts/run.sql"), project), std::optional(inSub));
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral("../other/x.sql"), project), std::optional(elsewhere));
        QCOMPARE(FanwickProject::ReadScript(elsewhere, project), std::optional(elsewhere));
        // A project written on another system: "\\" separates folders here too.
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral("scripts\\run.sql"), project), std::optional(inSub));
        QCOMPARE(FanwickProject::ReadScript(QStringLiteral("..\\other\\x.sql"), project), std::optional(elsewhere));
        try {
            FanwickProject::ReadScript(QStringLiteral(" scripts/Run.sql"), project);
            QFAIL("a script in another letter case was found");
        } catch (const FanwickProjectException &error) {
            QCOMPARE(error.message(), project + QStringLiteral(": the script scripts/Run.sql is not there."));
        }
    }

    // ---- Writing ----

    void writesTheDocumentedText()
    {
        writeFile(QStringLiteral("proj/scripts/run.sql"), "SELECT 1;");
        const QString file = path(QStringLiteral("proj/Nightly.fanwick.json"));
        const DatabaseList list = listOf(
            QStringLiteral("Nightly \u00e9t\u00e9 <checks> & 'fixes' \"q\" \\ \u0001\u007f\u0085 \U0001F600"),
            {SqlTarget(QStringLiteral("srv1"), QStringLiteral("Sales"), SqlSignIn::SqlLogin, false,
                       QStringLiteral("app_user")),
             SqlTarget(QStringLiteral("srv2"), QStringLiteral("Stock"), SqlSignIn::Windows, false,
                       QStringLiteral("dropped")),
             SqlTarget(QStringLiteral("srv3.database.windows.net"), QStringLiteral("Hr"), SqlSignIn::Entra, true)});
        const RunOptions options = RunOptions()
                                       .WithStopOnFirstError(true)
                                       .WithTransactionPerDatabase(true)
                                       .WithTimeoutSeconds(30)
                                       .WithAtATime(8)
                                       .WithMaxRows(50);

        const Outcome<QString> saved = save(file, list, path(QStringLiteral("proj/scripts/run.sql")), options);
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QCOMPARE(*saved.value, file);

        const QByteArray expected = "{\r\n"
                                    "  \"name\": \"Nightly \xC3\xA9t\xC3\xA9 <checks> & 'fixes' \\\"q\\\" \\\\ "
                                    "\\u0001\\u007F\\u0085 \xF0\x9F\x98\x80\",\r\n"
                                    "  \"databases\": [\r\n"
                                    "    {\r\n"
                                    "      \"server\": \"srv1\",\r\n"
                                    "      \"database\": \"Sales\",\r\n"
                                    "      \"signIn\": \"sql\",\r\n"
                                    "      \"user\": \"app_user\"\r\n"
                                    "    },\r\n"
                                    "    {\r\n"
                                    "      \"server\": \"srv2\",\r\n"
                                    "      \"database\": \"Stock\",\r\n"
                                    "      \"signIn\": \"windows\"\r\n"
                                    "    },\r\n"
                                    "    {\r\n"
                                    "      \"server\": \"srv3.database.windows.net\",\r\n"
                                    "      \"database\": \"Hr\",\r\n"
                                    "      \"signIn\": \"entra\",\r\n"
                                    "      \"trustServerCertificate\": true\r\n"
                                    "    }\r\n"
                                    "  ],\r\n"
                                    "  \"script\": \"scripts/run.sql\",\r\n"
                                    "  \"stopOnFirstError\": true,\r\n"
                                    "  \"transactionPerDatabase\": true,\r\n"
                                    "  \"timeoutSeconds\": 30,\r\n"
                                    "  \"atATime\": 8,\r\n"
                                    "  \"maxRows\": 50\r\n"
                                    "}\r\n";
        QCOMPARE(contentOf(file), expected);

        // Read back and written again: the same bytes.
        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->List().Name(), list.Name());
        QCOMPARE(loaded.value->Script(), std::optional(path(QStringLiteral("proj/scripts/run.sql"))));
        QCOMPARE(loaded.value->Options(), options);
        QCOMPARE(loaded.value->List().Databases()[1].UserName(), std::nullopt);
        const QString again =
            FanwickProject::ToJson(file, loaded.value->List(), loaded.value->Script(), loaded.value->Options());
        QCOMPARE(again.toUtf8(), expected);
    }

    void defaultOptionsAreLeftOut()
    {
        const QString file = path(QStringLiteral("p.fanwick.json"));
        const QString text = FanwickProject::ToJson(file, listOf(QString(), {entra(QStringLiteral(" a "), QStringLiteral("b "))}),
                                                    QStringLiteral("  "), RunOptions());
        QCOMPARE(text, QStringLiteral("{\r\n  \"name\": \"\",\r\n  \"databases\": [\r\n    {\r\n      \"server\": \" a \",\r\n"
                                      "      \"database\": \"b \",\r\n      \"signIn\": \"entra\"\r\n    }\r\n  ]\r\n}\r\n"));
        const FanwickProject back = FanwickProject::Parse(text, file);
        QCOMPARE(back.Options(), RunOptions());
        QCOMPARE(back.List().Name(), QStringLiteral("p"));
        QCOMPARE(back.List().Databases()[0], entra(QStringLiteral("a"), QStringLiteral("b")));
    }

    void emptyListIsWrittenAsAnEmptyArray()
    {
        const QString text =
            FanwickProject::ToJson(path(QStringLiteral("p.fanwick.json")), listOf(QStringLiteral("x"), {}), std::nullopt, RunOptions());
        QCOMPARE(text, QStringLiteral("{\r\n  \"name\": \"x\",\r\n  \"databases\": []\r\n}\r\n"));
    }

    void toFile_data()
    {
        QTest::addColumn<SqlTarget>("target");
        QTest::addColumn<FanwickProjectDatabase>("expected");

        QTest::newRow("sql login") << SqlTarget(" s ", " d ", SqlSignIn::SqlLogin, true, QStringLiteral(" u "))
                                   << FanwickProjectDatabase{QStringLiteral(" s "), QStringLiteral(" d "),
                                                             QStringLiteral("sql"), QStringLiteral(" u "), true};
        QTest::newRow("windows") << SqlTarget("s", "d", SqlSignIn::Windows, false, QStringLiteral("u"))
                                 << FanwickProjectDatabase{QStringLiteral("s"), QStringLiteral("d"),
                                                           QStringLiteral("windows"), std::nullopt, std::nullopt};
        QTest::newRow("entra") << SqlTarget("s", "d", SqlSignIn::Entra, false)
                               << FanwickProjectDatabase{QStringLiteral("s"), QStringLiteral("d"),
                                                         QStringLiteral("entra"), std::nullopt, std::nullopt};
    }

    void toFile()
    {
        QFETCH(SqlTarget, target);
        QFETCH(FanwickProjectDatabase, expected);
        QVERIFY(FanwickProject::ToFile(target) == expected);
    }

    void passwordsAreNeverWritten()
    {
        const QString file = writeFile(
            QStringLiteral("p.fanwick.json"),
            "{\"password\": \"topsecret\", \"databases\": [" + db("s", "d", ", \"signIn\": \"sql\", \"user\": \"u\", "
                                                                        "\"password\": \"topsecret\"") + "]}");
        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        const Outcome<QString> saved = save(file, loaded.value->List(), loaded.value->Script(), loaded.value->Options());
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        const QByteArray written = contentOf(file);
        QVERIFY(!written.contains("topsecret"));
        QVERIFY(!written.toLower().contains("password"));
    }

    // ---- Script paths ----

    void scriptPaths_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("written");

        const QString root = QStringLiteral("<root>/");
        QTest::newRow("beside the project") << QStringLiteral("<root>/proj/run.sql") << QStringLiteral("run.sql");
        QTest::newRow("in a sub-folder") << QStringLiteral("<root>/proj/sql/daily/run.sql")
                                         << QStringLiteral("sql/daily/run.sql");
        QTest::newRow("given relative to the project") << QStringLiteral("sql/daily/run.sql")
                                                       << QStringLiteral("sql/daily/run.sql");
        QTest::newRow("given with backslashes") << QStringLiteral("sql\\daily\\run.sql")
                                                << QStringLiteral("sql/daily/run.sql");
        QTest::newRow("given with dots") << QStringLiteral("<root>/proj/x/../sql/daily/./run.sql")
                                         << QStringLiteral("sql/daily/run.sql");
        QTest::newRow("a name starting with two dots") << QStringLiteral("<root>/proj/..run.sql")
                                                       << QStringLiteral("..run.sql");
        QTest::newRow("in a sibling folder") << QStringLiteral("<root>/other/run.sql")
                                             << QStringLiteral("<root>/other/run.sql");
        QTest::newRow("in a folder that starts like the project's")
            << QStringLiteral("<root>/project/run.sql") << QStringLiteral("<root>/project/run.sql");
        QTest::newRow("above the project") << QStringLiteral("<root>/run.sql") << QStringLiteral("<root>/run.sql");
    }

    void scriptPaths()
    {
        QFETCH(QString, script);
        QFETCH(QString, written);
        const QString root = m_dir->path();
        script.replace(QStringLiteral("<root>"), root);
        written.replace(QStringLiteral("<root>"), root);
        const QString scriptFile =
            QDir::cleanPath(QDir(path(QStringLiteral("proj"))).absoluteFilePath(QString(script).replace(u'\\', u'/')));
        writeFile(QDir(root).relativeFilePath(scriptFile), "SELECT 1;");
        QVERIFY(QDir(root).mkpath(QStringLiteral("proj")));

        const QString file = path(QStringLiteral("proj/p.fanwick.json"));
        const Outcome<QString> saved = save(file, listOf(QStringLiteral("x"), {entra("s", "d")}), script);
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QVERIFY2(contentOf(file).contains("  \"script\": \"" + written.toUtf8() + "\"\r\n"), contentOf(file).constData());

        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Script(), std::optional(scriptFile));
    }

    void movingTheProjectWithItsScriptFolder()
    {
        writeFile(QStringLiteral("a/sql/daily.sql"), "SELECT 1;");
        const Outcome<QString> saved = save(path(QStringLiteral("a/p.fanwick.json")),
                                            listOf(QStringLiteral("x"), {entra("s", "d")}),
                                            path(QStringLiteral("a/sql/daily.sql")));
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("moved")));
        QVERIFY(QDir(m_dir->path()).rename(QStringLiteral("a"), QStringLiteral("moved/b")));

        const Outcome<FanwickProject> loaded = load(path(QStringLiteral("moved/b/p.fanwick.json")));
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Script(), std::optional(path(QStringLiteral("moved/b/sql/daily.sql"))));
    }

    void folderNamesDifferingInCaseAreOtherFolders()
    {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QSKIP("file names ignore letter case here");
#else
        // "Proj" holds the project and a run.sql of its own; the script chosen is the one
        // in "proj". A path relative to "Proj" would name the wrong file.
        writeFile(QStringLiteral("Proj/run.sql"), "SELECT 'wrong';");
        const QString chosen = writeFile(QStringLiteral("proj/run.sql"), "SELECT 'right';");
        const QString file = path(QStringLiteral("Proj/p.fanwick.json"));
        const Outcome<QString> saved = save(file, listOf(QStringLiteral("x"), {entra("s", "d")}), chosen);
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QVERIFY2(contentOf(file).contains("\"script\": \"" + chosen.toUtf8() + "\""), contentOf(file).constData());

        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Script(), std::optional(chosen));
#endif
    }

    // ---- Saving failures leave the existing file as it was ----

    void saveProblems_data()
    {
        QTest::addColumn<DatabaseList>("list");
        QTest::addColumn<RunOptions>("options");
        QTest::addColumn<QString>("problem");

        QTest::newRow("no databases") << listOf(QStringLiteral("x"), {}) << RunOptions() << NoDatabases;
        QTest::newRow("the same database twice")
            << listOf(QStringLiteral("x"), {entra("srv", "Sales"), entra(" SRV", "sales ")}) << RunOptions()
            << QStringLiteral("sales on SRV is in the list twice.");
        QTest::newRow("sql login without user")
            << listOf(QStringLiteral("x"), {SqlTarget("srv", "Sales", SqlSignIn::SqlLogin, false)}) << RunOptions()
            << QStringLiteral("Sales") + NeedsUser;
        QTest::newRow("blank server") << listOf(QStringLiteral("x"), {entra(" ", "Sales")}) << RunOptions()
                                      << NeedsServerAndDatabase;
        QTest::newRow("sign-in outside the list")
            << listOf(QStringLiteral("x"), {SqlTarget("srv", "Sales", static_cast<SqlSignIn>(7), false)}) << RunOptions()
            << QStringLiteral("signIn for Sales must be entra, windows or sql.");
        QTest::newRow("negative time-out") << listOf(QStringLiteral("x"), {entra("s", "d")})
                                           << RunOptions().WithTimeoutSeconds(-1)
                                           << QStringLiteral("timeoutSeconds can not be less than 0. Use 0 to wait for "
                                                             "each batch.");
        QTest::newRow("atATime 0") << listOf(QStringLiteral("x"), {entra("s", "d")}) << RunOptions().WithAtATime(0)
                                   << QStringLiteral("atATime must be from 1 to 32.");
        QTest::newRow("atATime 33") << listOf(QStringLiteral("x"), {entra("s", "d")}) << RunOptions().WithAtATime(33)
                                    << QStringLiteral("atATime must be from 1 to 32.");
        QTest::newRow("maxRows 0") << listOf(QStringLiteral("x"), {entra("s", "d")}) << RunOptions().WithMaxRows(0)
                                   << QStringLiteral("maxRows must be 1 or more.");
    }

    void saveProblems()
    {
        QFETCH(DatabaseList, list);
        QFETCH(RunOptions, options);
        QFETCH(QString, problem);

        const QByteArray before = "{ \"databases\": [] } // an older file\r\n";
        const QString existing = writeFile(QStringLiteral("existing.fanwick.json"), before);
        Outcome<QString> saved = save(existing, list, std::nullopt, options);
        QCOMPARE(describe(saved), projectError(existing + QStringLiteral(": ") + problem));
        QCOMPARE(contentOf(existing), before);

        const QString fresh = path(QStringLiteral("fresh.fanwick.json"));
        saved = save(fresh, list, std::nullopt, options);
        QCOMPARE(describe(saved), projectError(fresh + QStringLiteral(": ") + problem));
        QVERIFY(!QFileInfo::exists(fresh));
    }

    void savingAfterTheScriptWasDeleted()
    {
        const QString script = writeFile(QStringLiteral("proj/scripts/run.sql"), "SELECT 1;");
        const QString file = path(QStringLiteral("proj/p.fanwick.json"));
        const DatabaseList list = listOf(QStringLiteral("x"), {entra("s", "d")});
        QCOMPARE(describe(save(file, list, script)), QStringLiteral("<no error>"));
        const QByteArray before = contentOf(file);

        QVERIFY(QFile::remove(script));
        const Outcome<QString> saved = save(file, list, script, RunOptions().WithAtATime(2));
        QVERIFY(saved.error);
        try {
            std::rethrow_exception(saved.error);
        } catch (const FanwickProjectException &error) {
            QCOMPARE(error.Problem(), QStringLiteral("the script scripts/run.sql is not there."));
            QCOMPARE(error.Line(), std::nullopt);
        }
        QCOMPARE(contentOf(file), before);
    }

    void fileSystemErrorsOnSaving()
    {
        const DatabaseList list = listOf(QStringLiteral("x"), {entra("s", "d")});

        const QString noFolder = path(QStringLiteral("missing/p.fanwick.json"));
        QVERIFY(describe(save(noFolder, list, std::nullopt)).startsWith(QStringLiteral("Tarnwell::Core::IOException: ")));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));

        const QString parentIsFile = writeFile(QStringLiteral("plain.txt"), "text") + QStringLiteral("/p.fanwick.json");
        QVERIFY(describe(save(parentIsFile, list, std::nullopt)).startsWith(QStringLiteral("Tarnwell::Core::IOException: ")));
        QCOMPARE(contentOf(path(QStringLiteral("plain.txt"))), QByteArray("text"));

        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder.fanwick.json")));
        const QString folder = path(QStringLiteral("folder.fanwick.json"));
        const Outcome<QString> saved = save(folder, list, std::nullopt);
        QVERIFY2(describe(saved).startsWith(QStringLiteral("Tarnwell::Core::IOException: Cannot write the project file ")
                                            + folder + QStringLiteral(" (")),
                 qPrintable(describe(saved)));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void openingAProjectWrittenWithBackslashes()
    {
        const QString script = writeFile(QStringLiteral("proj/sub/run.sql"), "SELECT 1;");
        const QString file = writeFile(QStringLiteral("proj/p.fanwick.json"),
                                       "{\"script\": \"sub\\\\run.sql\", \"databases\": [" + db("s", "d") + "]}");
        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Script(), std::optional(script));
        QVERIFY(FanwickProject::ToJson(file, loaded.value->List(), QStringLiteral("sub\\run.sql"), RunOptions())
                    .contains(QStringLiteral("\"script\": \"sub/run.sql\"")));
    }

    void aFullDiskLeavesTheOldProject()
    {
        Tarnwell::Testing::FullDisk disk;
        QVERIFY(disk.isValid());
        const QString file = disk.filePath(QStringLiteral("p.fanwick.json"));
        QCOMPARE(describe(save(file, listOf(QStringLiteral("x"), {entra("s", "d")}), std::nullopt)),
                 QStringLiteral("<no error>"));
        const QByteArray before = contentOf(file);
        disk.fill();

        std::vector<SqlTarget> many;
        for (int i = 0; i < 2000; ++i)
            many.push_back(entra(QStringLiteral("server%1.example.com").arg(i), QStringLiteral("Sales")));
        const Outcome<QString> saved = save(file, listOf(QStringLiteral("x"), std::move(many)), std::nullopt);

        QCOMPARE(describe(saved), QStringLiteral("Tarnwell::Core::IOException: Cannot write the project file ") + file
                                      + QStringLiteral(" (") + disk.reason() + QStringLiteral(")."));
        QCOMPARE(contentOf(file), before);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("p.fanwick.json")});
    }

    // A replaced project keeps its permissions, and a link to it stays a link.
    void savingReplacesTheWholeContentInPlace()
    {
        const QString file = writeFile(QStringLiteral("p.fanwick.json"), QByteArray(10'000, ' ') + "{}");
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        const QString link = path(QStringLiteral("link.fanwick.json"));
        QVERIFY(QFile::link(file, link));

        const Outcome<QString> saved = save(link, listOf(QStringLiteral("x"), {entra("s", "d")}), std::nullopt);
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QCOMPARE(contentOf(file), FanwickProject::ToJson(link, listOf(QStringLiteral("x"), {entra("s", "d")}),
                                                         std::nullopt, RunOptions())
                                      .toUtf8());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions(QFileDevice::ReadGroup));
    }

    void savingARelativePath()
    {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const Outcome<QString> saved = save(QStringLiteral("sub/../p.fanwick.json"),
                                            listOf(QStringLiteral("x"), {entra("s", "d")}), std::nullopt);
        const Outcome<FanwickProject> loaded = load(QStringLiteral("./p.fanwick.json"));
        const Outcome<FanwickProject> missing = load(QStringLiteral("nope.fanwick.json"));
        QVERIFY(QDir::setCurrent(previous));

        const QString full = QDir(m_dir->path()).canonicalPath() + QStringLiteral("/p.fanwick.json");
        QCOMPARE(describe(saved), QStringLiteral("<no error>"));
        QCOMPARE(QFileInfo(*saved.value).canonicalFilePath(), full);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->Path(), *saved.value);
        QCOMPARE(describe(missing), QStringLiteral("Tarnwell::Core::FileNotFoundException: Project file not found: ")
                                        + QFileInfo(*saved.value).absolutePath() + QStringLiteral("/nope.fanwick.json"));
    }

    // ---- Opening ----

    void loadFailures()
    {
        const QString missing = path(QStringLiteral("nope.fanwick.json"));
        QCOMPARE(describe(load(missing)),
                 QStringLiteral("Tarnwell::Core::FileNotFoundException: Project file not found: ") + missing);

        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dir.fanwick.json")));
        const QString folder = path(QStringLiteral("dir.fanwick.json"));
        QCOMPARE(describe(load(folder)),
                 QStringLiteral("Tarnwell::Core::FileNotFoundException: Project file not found: ") + folder);

        const QString empty = writeFile(QStringLiteral("empty.fanwick.json"), "\xEF\xBB\xBF \r\n");
        QCOMPARE(describe(load(empty)), projectError(empty + QStringLiteral(" line 1, column 1: ") + Empty));

        const QString broken = writeFile(QStringLiteral("broken.fanwick.json"), "\xEF\xBB\xBF{\r\n  \"databases\": [1,]\r\n}");
        QCOMPARE(describe(load(broken)),
                 projectError(broken + QStringLiteral(" line 2, column 17: not valid project JSON at $.databases[0].")));
    }

    void invalidUtf8IsReplacedOnReading()
    {
        const QString file = writeFile(QStringLiteral("p.fanwick.json"),
                                       "{\"name\": \"caf\xE9\", \"databases\": [" + db("s", "d") + "]}");
        const Outcome<FanwickProject> loaded = load(file);
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->List().Name(), QStringLiteral("caf") + QChar(QChar::ReplacementCharacter));
    }

    // Files longer than the piece the reader takes at a time: a character cut between two
    // pieces, bytes to replace and problems far into the file read exactly as the whole
    // text does.
    void largeFilesReadAsTheirWholeText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");

        constexpr int piece = 1 << 20;
        const QByteArray databases = "\"databases\": [" + db("s", "d") + "]";
        // The name's character starts so many bytes before the end of the first piece.
        const QByteArray start = "{" + databases + ", \"name\": \"";
        const auto nameAt = [&](const QByteArray &character, int before, const QByteArray &after = "\"}") {
            return start + QByteArray(piece - before - start.size(), 'n') + character + after;
        };
        const auto filler = [&](int before) { return QString(piece - before - start.size(), u'n'); };
        QTest::newRow("2-byte character cut after 1") << nameAt("\xC3\xA9", 1) << filler(1) + QStringLiteral("\u00E9");
        QTest::newRow("3-byte character cut after 1") << nameAt("\xE2\x82\xAC", 1) << filler(1) + QStringLiteral("\u20AC");
        QTest::newRow("3-byte character cut after 2") << nameAt("\xE2\x82\xAC", 2) << filler(2) + QStringLiteral("\u20AC");
        QTest::newRow("4-byte character cut after 3")
            << nameAt("\xF0\x9F\x98\x80", 3) << filler(3) + QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("4-byte character cut after 1")
            << nameAt("\xF0\x9F\x98\x80", 1) << filler(1) + QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("not UTF-8 in the second piece")
            << nameAt("x", 1, "y\xE9\"}") << filler(1) + QStringLiteral("xy") + QChar(QChar::ReplacementCharacter);
        QTest::newRow("a cut character never completed")
            << nameAt("\xE2\x82", 1, "\"}") << filler(1) + QString(2, QChar::ReplacementCharacter);
        QTest::newRow("two byte-order marks") << "\xEF\xBB\xBF\xEF\xBB\xBF{" + databases + ", \"name\": \"n\"}"
                                              << QStringLiteral("n");

        QTest::newRow("syntax error in the second piece") << nameAt("x", 1, "\", \"atATime\": 1 2}") << QString();
        QTest::newRow("type error in the second piece") << nameAt("x", 1, "\",\r\n \"atATime\": true}") << QString();
        QTest::newRow("keys differing in letter case") << nameAt("x", 1, "\", \"NAME\": \"last\"}")
                                                       << QStringLiteral("last");
        QTest::newRow("open at the end") << nameAt("x", 1, "\"") << QString();
        QTest::newRow("three byte-order marks") << "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{" + databases + "}" << QString();
        QTest::newRow("no-break space in front") << "\xC2\xA0{" + databases + "}" << QString();
    }

    void largeFilesReadAsTheirWholeText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);

        const QString file = writeFile(QStringLiteral("p.fanwick.json"), text);
        const Outcome<FanwickProject> loaded = load(file);
        const std::optional<FanwickProjectException> expected = parseError(QString::fromUtf8(text), file);
        if (name.isNull()) {
            QVERIFY2(expected, "the whole text was accepted");
            QCOMPARE(describe(loaded), projectError(expected->message()));
            return;
        }
        QCOMPARE(describe(loaded), QStringLiteral("<no error>"));
        QCOMPARE(loaded.value->List().Name(), name);
        const FanwickProject whole = FanwickProject::Parse(QString::fromUtf8(text), file);
        QCOMPARE(loaded.value->List().Name(), whole.List().Name());
        QCOMPARE(targetsText(loaded.value->List()), targetsText(whole.List()));
        QCOMPARE(loaded.value->Options(), whole.Options());
        QCOMPARE(loaded.value->Script(), whole.Script());
    }

    void stopping()
    {
        const QString file = writeFile(QStringLiteral("p.fanwick.json"), "{\"databases\": [" + db("s", "d") + "]}");
        std::stop_source stop;
        stop.request_stop();
        QCOMPARE(describe(load(file, stop.get_token())),
                 QStringLiteral("Tarnwell::Core::OperationCanceledException: Opening the project file was stopped."));
        const QByteArray before = contentOf(file);
        QCOMPARE(describe(save(file, listOf(QStringLiteral("x"), {entra("a", "b")}), std::nullopt, RunOptions(),
                               stop.get_token())),
                 QStringLiteral("Tarnwell::Core::OperationCanceledException: Saving the project file was stopped."));
        QCOMPARE(contentOf(file), before);
    }

    // ---- Names, suffix, same database ----

    void withSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no extension") << QStringLiteral("Sales") << QStringLiteral("Sales.fanwick.json");
        QTest::newRow(".json") << QStringLiteral("Sales.json") << QStringLiteral("Sales.fanwick.json");
        QTest::newRow(".JSON") << QStringLiteral("/a/Sales.JSON") << QStringLiteral("/a/Sales.fanwick.json");
        QTest::newRow("suffix in capitals") << QStringLiteral("Sales.FANWICK.JSON")
                                            << QStringLiteral("Sales.FANWICK.JSON");
        QTest::newRow("suffix in mixed case") << QStringLiteral("/a/Sales.Fanwick.Json")
                                              << QStringLiteral("/a/Sales.Fanwick.Json");
        QTest::newRow("another extension") << QStringLiteral("Sales.txt") << QStringLiteral("Sales.txt.fanwick.json");
        QTest::newRow("empty") << QString() << QStringLiteral(".fanwick.json");
    }

    void withSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(FanwickProject::WithSuffix(name), expected);
    }

    void defaultName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("suffix in mixed case") << QStringLiteral("/a/Sales.FanWick.JSON") << QStringLiteral("Sales");
        QTest::newRow(".txt") << QStringLiteral("/a/notes.txt") << QStringLiteral("notes");
        QTest::newRow(".json only") << QStringLiteral("/a/x.y.json") << QStringLiteral("x.y");
        QTest::newRow("no extension") << QStringLiteral("/a.b/plain") << QStringLiteral("plain");
        QTest::newRow("file name only") << QStringLiteral("Daily checks.fanwick.json")
                                        << QStringLiteral("Daily checks");
        QTest::newRow("only the suffix") << QStringLiteral("/a/.fanwick.json") << QString();
    }

    void defaultName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FanwickProject::DefaultName(path), expected);
    }

    void same_data()
    {
        QTest::addColumn<SqlTarget>("a");
        QTest::addColumn<SqlTarget>("b");
        QTest::addColumn<bool>("expected");
        QTest::newRow("equal") << entra("srv", "db") << entra("srv", "db") << true;
        QTest::newRow("case and blanks") << entra(" Srv.Example.COM ", "Sales") << entra("srv.example.com", " SALES")
                                         << true;
        QTest::newRow("letters outside ASCII") << entra("s", "\u00c4rger") << entra("s", "\u00e4RGER") << true;
        QTest::newRow("sign-in, user and trust do not count")
            << SqlTarget("s", "d", SqlSignIn::SqlLogin, true, QStringLiteral("u")) << SqlTarget("s", "d", SqlSignIn::Windows, false)
            << true;
        QTest::newRow("other server") << entra("srv1", "db") << entra("srv2", "db") << false;
        QTest::newRow("other database") << entra("srv", "db1") << entra("srv", "db2") << false;
        QTest::newRow("inner blanks count") << entra("srv", "my db") << entra("srv", "mydb") << false;
        QTest::newRow("no full case mapping") << entra("s", "stra\u00dfe") << entra("s", "STRASSE") << false;
    }

    void same()
    {
        QFETCH(SqlTarget, a);
        QFETCH(SqlTarget, b);
        QFETCH(bool, expected);
        QCOMPARE(FanwickProject::Same(a, b), expected);
        QCOMPARE(FanwickProject::Same(b, a), expected);
    }

    // ---- Records and the exception ----

    void recordEquality()
    {
        const SharedList<SqlTarget> targets{entra("s", "d")};
        const DatabaseList list(QStringLiteral("x"), targets);
        QVERIFY(list == DatabaseList(QStringLiteral("x"), targets));
        QVERIFY(!(list == DatabaseList(QStringLiteral("X"), targets)));
        QVERIFY(!(list == DatabaseList(QStringLiteral("x"), SharedList<SqlTarget>{entra("s", "d")})));

        const FanwickProject project(QStringLiteral("/p"), list, QStringLiteral("/s.sql"), RunOptions());
        QVERIFY(project == FanwickProject(QStringLiteral("/p"), list, QStringLiteral("/s.sql"), RunOptions()));
        QVERIFY(!(project == FanwickProject(QStringLiteral("/p"), list, std::nullopt, RunOptions())));
        QVERIFY(!(project == FanwickProject(QStringLiteral("/p"), list, QStringLiteral("/S.sql"), RunOptions())));
        QVERIFY(!(project == FanwickProject(QStringLiteral("/p"), list, QStringLiteral("/s.sql"), RunOptions().WithAtATime(2))));
        QCOMPARE(qHash(project), qHash(FanwickProject(QStringLiteral("/p"), list, QStringLiteral("/s.sql"), RunOptions())));
        QCOMPARE(list.ToString(), QStringLiteral("DatabaseList { Name = x, Databases = SqlTarget[1] }"));
    }

    void exceptionMessage()
    {
        const FanwickProjectException withLine(QStringLiteral("/a/p.fanwick.json"), QStringLiteral("bad."), 3, 14);
        QCOMPARE(withLine.message(), QStringLiteral("/a/p.fanwick.json line 3, column 14: bad."));
        QCOMPARE(withLine.Problem(), QStringLiteral("bad."));
        QCOMPARE(withLine.typeName(), QStringLiteral("Tarnwell::Fanwick::FanwickProjectException"));

        const FanwickProjectException without(QStringLiteral("/a/p.fanwick.json"), QStringLiteral("bad."));
        QCOMPARE(without.message(), QStringLiteral("/a/p.fanwick.json: bad."));
        QCOMPARE(QString::fromUtf8(without.what()), without.message());
        QVERIFY(!without.inner());
    }
};

TARNWELL_TEST_MAIN(FanwickProjectTest)
#include "FanwickProjectTest.moc"
