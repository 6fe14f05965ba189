#include "app/lists/ListStore.h"

#include "app/lists/ListJsonContext.h"
#include "core/Errors.h"
#include "support/FileBytes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Sql;

Q_DECLARE_METATYPE(Tarnwell::Sql::SqlSignIn)
Q_DECLARE_METATYPE(std::optional<QString>)

using Tarnwell::Testing::ReadBytes;
using Tarnwell::Testing::WriteBytes;

namespace {

SharedList<SqlTarget> Targets(std::vector<SqlTarget> targets)
{
    return SharedList<SqlTarget>(std::move(targets));
}

QStringList NamesOf(const QList<SavedList> &lists)
{
    QStringList names;
    for (const SavedList &list : lists)
        names.append(list.Name());
    return names;
}

// A file with one list around the given list object members.
QByteArray OneList(const QByteArray &members)
{
    return "{\"lists\":[{\"name\":\"Shops\"," + members + "}]}";
}

QByteArray OneTarget(const QByteArray &members)
{
    return OneList("\"databases\":[{" + members + "}]");
}

}

class ListStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("Tarnwell/fanwick-desktop.json"));
    }

    void writesTheFileByteForByte()
    {
        ListStore store(m_path);
        const SavedList shops = SavedList(QStringLiteral("Shops"))
                                    .WithDatabases(Targets({
                                        SqlTarget(QStringLiteral("sql1.contoso.net"), QStringLiteral("Shop_01"),
                                                  SqlSignIn::SqlLogin, true, QStringLiteral("deploy")),
                                        SqlTarget(QStringLiteral("tcp:sql2,1433"), QStringLiteral("Shop<2>"),
                                                  SqlSignIn::Windows, false),
                                    }))
                                    .WithOptions(RunOptions()
                                                     .WithStopOnFirstError(true)
                                                     .WithTransactionPerDatabase(true)
                                                     .WithTimeoutSeconds(86400)
                                                     .WithAtATime(32)
                                                     .WithMaxRows(250))
                                    .WithScript(QStringLiteral("C:\\Scripts\\fix \"it\".sql"));
        // Lower case between two capitalised names: sorted ignoring letter case.
        const SavedList azure = SavedList(QStringLiteral("azure & co + 'x' `y`"))
                                    .WithDatabases(Targets({SqlTarget(QStringLiteral("a.database.windows.net"),
                                                                      QStringLiteral("Caf\u00e9 \U0001F600\t\x7f"),
                                                                      SqlSignIn::Entra, false)}));
        const SavedList empty(QStringLiteral("Zed"));
        store.Save(shops);
        store.Save(empty);
        store.Save(azure);

        const QByteArray expected =
            "{\r\n"
            "  \"lists\": [\r\n"
            "    {\r\n"
            "      \"name\": \"azure \\u0026 co \\u002B \\u0027x\\u0027 \\u0060y\\u0060\",\r\n"
            "      \"databases\": [\r\n"
            "        {\r\n"
            "          \"server\": \"a.database.windows.net\",\r\n"
            "          \"database\": \"Caf\\u00E9 \\uD83D\\uDE00\\u0009\\u007F\",\r\n"
            "          \"signIn\": \"Entra\",\r\n"
            "          \"trustServerCertificate\": false\r\n"
            "        }\r\n"
            "      ],\r\n"
            "      \"options\": {\r\n"
            "        \"stopOnFirstError\": false,\r\n"
            "        \"transactionPerDatabase\": false,\r\n"
            "        \"timeoutSeconds\": 0,\r\n"
            "        \"atATime\": 4,\r\n"
            "        \"maxRows\": 1000\r\n"
            "      }\r\n"
            "    },\r\n"
            "    {\r\n"
            "      \"name\": \"Shops\",\r\n"
            "      \"databases\": [\r\n"
            "        {\r\n"
            "          \"server\": \"sql1.contoso.net\",\r\n"
            "          \"database\": \"Shop_01\",\r\n"
            "          \"signIn\": \"SqlLogin\",\r\n"
            "          \"trustServerCertificate\": true,\r\n"
            "          \"userName\": \"deploy\"\r\n"
            "        },\r\n"
            "        {\r\n"
            "          \"server\": \"tcp:sql2,1433\",\r\n"
            "          \"database\": \"Shop\\u003C2\\u003E\",\r\n"
            "          \"signIn\": \"Windows\",\r\n"
            "          \"trustServerCertificate\": false\r\n"
            "        }\r\n"
            "      ],\r\n"
            "      \"options\": {\r\n"
            "        \"stopOnFirstError\": true,\r\n"
            "        \"transactionPerDatabase\": true,\r\n"
            "        \"timeoutSeconds\": 86400,\r\n"
            "        \"atATime\": 32,\r\n"
            "        \"maxRows\": 250\r\n"
            "      },\r\n"
            "      \"script\": \"C:\\\\Scripts\\\\fix \\\"it\\\".sql\"\r\n"
            "    },\r\n"
            "    {\r\n"
            "      \"name\": \"Zed\",\r\n"
            "      \"databases\": [],\r\n"
            "      \"options\": {\r\n"
            "        \"stopOnFirstError\": false,\r\n"
            "        \"transactionPerDatabase\": false,\r\n"
            "        \"timeoutSeconds\": 0,\r\n"
            "        \"atATime\": 4,\r\n"
            "        \"maxRows\": 1000\r\n"
            "      }\r\n"
            "    }\r\n"
            "  ]\r\n"
            "}";
        QCOMPARE(ReadBytes(m_path), expected);
        QCOMPARE(NamesOf(store.Lists()), NamesOf({azure, shops, empty}));

        // Read back whole by a new store.
        ListStore again(m_path);
        QCOMPARE(again.Lists().size(), 3);
        QCOMPARE(again.Lists()[0].WithDatabases({}), azure.WithDatabases({}));
        QCOMPARE(again.Lists()[0].Databases().items(), azure.Databases().items());
        QCOMPARE(again.Lists()[1].WithDatabases({}), shops.WithDatabases({}));
        QCOMPARE(again.Lists()[1].Databases().items(), shops.Databases().items());
        QCOMPARE(again.Lists()[2].Databases().size(), std::size_t(0));
    }

    void noListsWriteAnEmptyArray()
    {
        ListStore store(m_path);
        const SavedList list(QStringLiteral("Only"));
        store.Save(list);
        store.Remove(SavedList(QStringLiteral(" ONLY ")));
        QCOMPARE(ReadBytes(m_path), QByteArray("{\r\n  \"lists\": []\r\n}"));
        QVERIFY(store.Lists().isEmpty());
    }

    void aLoneSurrogateIsWrittenAsTheReplacementCharacter()
    {
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("A") + QChar(0xD800) + QChar(0xDC00) + QChar(0xDC00)));
        QVERIFY(ReadBytes(m_path).contains("\"name\": \"A\\uD800\\uDC00\\uFFFD\""));
        ListStore again(m_path);
        QCOMPARE(NamesOf(again.Lists()), QStringList{QStringLiteral("A\U00010000\uFFFD")});
    }

    void noFileGivesNoListsAndTheFirstSaveCreatesIt()
    {
        ListStore store(m_path);
        QVERIFY(store.Lists().isEmpty());
        QVERIFY(!QFileInfo::exists(QFileInfo(m_path).path()));

        store.Save(SavedList(QStringLiteral("New")));
        QVERIFY(QFileInfo::exists(m_path));
        QCOMPARE(NamesOf(ListStore(m_path).Lists()), QStringList{QStringLiteral("New")});
        // Nothing but the file is left beside it.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("fanwick-desktop.json")});
    }

    void filesWithoutListsAreNotDamaged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("null lists") << QByteArray("{\"lists\": null}");
        QTest::newRow("empty lists") << QByteArray("{\"lists\": []}");
        QTest::newRow("null entries") << QByteArray("{\"lists\": [null, null]}");
        QTest::newRow("unknown keys only") << QByteArray("{\"Lists\": [{\"name\": \"x\"}], \"other\": {\"a\": [1, 2.5]}}");
    }

    void filesWithoutListsAreNotDamaged()
    {
        QFETCH(QByteArray, content);
        WriteBytes(m_path, content);
        ListStore store(m_path);
        QVERIFY(store.Lists().isEmpty());
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".damaged")));
        QCOMPARE(ReadBytes(m_path), content);
    }

    void damagedFilesAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("blank file") << QByteArray("  \r\n");
        QTest::newRow("trailing comma") << QByteArray("{\"lists\": [{\"name\": \"A\"},]}");
        QTest::newRow("comment") << QByteArray("{\"lists\": [] /* kept */}");
        QTest::newRow("cut short") << QByteArray("{\"lists\": [{\"name\": \"A\"");
        QTest::newRow("root array") << QByteArray("[]");
        QTest::newRow("root text") << QByteArray("\"lists\"");
        QTest::newRow("lists object") << QByteArray("{\"lists\": {}}");
        QTest::newRow("list entry text") << QByteArray("{\"lists\": [\"A\"]}");
        QTest::newRow("name number") << OneList("\"databases\": []").replace("\"Shops\"", "7");
        QTest::newRow("databases object") << OneList("\"databases\": {}");
        QTest::newRow("target text") << OneList("\"databases\": [\"srv\"]");
        QTest::newRow("options list") << OneList("\"options\": []");
        QTest::newRow("script number") << OneList("\"script\": 1");
        QTest::newRow("number as text") << OneList("\"options\": {\"atATime\": \"4\"}");
        QTest::newRow("fraction") << OneList("\"options\": {\"maxRows\": 1.5}");
        QTest::newRow("whole fraction") << OneList("\"options\": {\"maxRows\": 10.0}");
        QTest::newRow("exponent") << OneList("\"options\": {\"timeoutSeconds\": 1e2}");
        QTest::newRow("beyond 32 bits") << OneList("\"options\": {\"maxRows\": 2147483648}");
        QTest::newRow("below 32 bits") << OneList("\"options\": {\"timeoutSeconds\": -2147483649}");
        QTest::newRow("beyond 64 bits") << OneList("\"options\": {\"maxRows\": 99999999999999999999}");
        QTest::newRow("null boolean") << OneList("\"options\": {\"stopOnFirstError\": null}");
        QTest::newRow("number boolean") << OneList("\"options\": {\"transactionPerDatabase\": 1}");
        QTest::newRow("null integer") << OneList("\"options\": {\"atATime\": null}");
        QTest::newRow("null signIn") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":null");
        QTest::newRow("unknown signIn") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":\"Kerberos\"");
        QTest::newRow("signIn number as text") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":\"2\"");
        QTest::newRow("signIn 3") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":3");
        QTest::newRow("signIn -1") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":-1");
        QTest::newRow("signIn true") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"signIn\":true");
        QTest::newRow("null trust") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"trustServerCertificate\":null");
        QTest::newRow("server number") << OneTarget("\"server\":1,\"database\":\"d\"");
        QTest::newRow("userName false") << OneTarget("\"server\":\"s\",\"database\":\"d\",\"userName\":false");
    }

    void damagedFilesAreKeptAside()
    {
        QFETCH(QByteArray, content);
        WriteBytes(m_path, content);
        WriteBytes(m_path + QStringLiteral(".damaged"), "an older copy");

        ListStore store(m_path);
        QVERIFY(store.Lists().isEmpty());
        QCOMPARE(ReadBytes(m_path + QStringLiteral(".damaged")), content);
        // The file itself stays until the next change...
        QCOMPARE(ReadBytes(m_path), content);

        // ...which writes only the lists then in memory.
        store.Save(SavedList(QStringLiteral("After")));
        QCOMPARE(ReadBytes(m_path),
                 ListJsonContext::Write(ListFile({store.Lists()})).toUtf8());
        QCOMPARE(NamesOf(ListStore(m_path).Lists()), QStringList{QStringLiteral("After")});
        QCOMPARE(ReadBytes(m_path + QStringLiteral(".damaged")), content);
    }

    void aDamagedCopyThatCannotBeMadeIsGivenUp()
    {
        WriteBytes(m_path, "{,}");
        // A folder where the copy would go.
        QVERIFY(QDir().mkpath(m_path + QStringLiteral(".damaged")));
        ListStore store(m_path);
        QVERIFY(store.Lists().isEmpty());
        QCOMPARE(ReadBytes(m_path), QByteArray("{,}"));
    }

    void cleansWhatItLoads()
    {
        WriteBytes(m_path, "\xEF\xBB\xBF{\r\n"
                           "  \"lists\": [\r\n"
                           "    {\"name\": \"  zeta  \", \"databases\": [\r\n"
                           "      {\"server\": \"Srv\", \"database\": \"Db\", \"signIn\": \"windows\"},\r\n"
                           "      null,\r\n"
                           "      {\"server\": \"Srv\"},\r\n"
                           "      {\"server\": \"  \", \"database\": \"Db2\"},\r\n"
                           "      {\"database\": \"Db3\", \"signIn\": 2},\r\n"
                           "      {\"server\": \" srv \", \"database\": \"DB \", \"signIn\": 2, \"userName\": \"sa\",\r\n"
                           "       \"trustServerCertificate\": true, \"port\": 1433},\r\n"
                           "      {\"server\": \"Other\", \"database\": \"Db\", \"signIn\": \"SQLLOGIN\", \"userName\": \"\"}\r\n"
                           "    ], \"options\": {}, \"script\": \"/scripts/a.sql\", \"color\": \"red\"},\r\n"
                           "    {\"name\": \"ZETA\", \"databases\": []},\r\n"
                           "    {\"name\": \"   \"},\r\n"
                           "    {\"databases\": [{\"server\": \"s\", \"database\": \"d\"}]},\r\n"
                           "    {\"name\": null},\r\n"
                           "    {\"name\": \"Alpha\", \"databases\": [{\"server\": \"s\", \"database\": null}]},\r\n"
                           "    {\"name\": \"beta\", \"databases\": null, \"options\": null}\r\n"
                           "  ]\r\n"
                           "}");
        const QByteArray before = ReadBytes(m_path);
        ListStore store(m_path);

        QCOMPARE(NamesOf(store.Lists()),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
        const SavedList &alpha = store.Lists()[0];
        QCOMPARE(alpha.Databases().size(), std::size_t(0));
        QCOMPARE(alpha.Options(), RunOptions());
        QCOMPARE(alpha.Script(), std::nullopt);

        const SavedList &beta = store.Lists()[1];
        QCOMPARE(beta.Databases().size(), std::size_t(0));
        QCOMPARE(beta.Options(), RunOptions());

        const SavedList &zeta = store.Lists()[2];
        const std::vector<SqlTarget> expected = {
            // At the first one's place, with the last one's sign-in, user and trust.
            SqlTarget(QStringLiteral(" srv "), QStringLiteral("DB "), SqlSignIn::SqlLogin, true, QStringLiteral("sa")),
            SqlTarget(QStringLiteral("Other"), QStringLiteral("Db"), SqlSignIn::SqlLogin, false, QStringLiteral("")),
        };
        QCOMPARE(zeta.Databases().items(), expected);
        // An options object without members: flags false, no time-out, and the defaults for
        // databases at a time and rows kept, which no run could use as 0.
        QCOMPARE(zeta.Options(), RunOptions());
        QCOMPARE(zeta.Script(), QStringLiteral("/scripts/a.sql"));

        // Nothing is written back.
        QCOMPARE(ReadBytes(m_path), before);
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".damaged")));
    }

    void readsSignInKinds_data()
    {
        QTest::addColumn<QByteArray>("signIn");
        QTest::addColumn<SqlSignIn>("expected");
        QTest::newRow("absent") << QByteArray() << SqlSignIn::Entra;
        QTest::newRow("Entra") << QByteArray("\"Entra\"") << SqlSignIn::Entra;
        QTest::newRow("entra") << QByteArray("\"entra\"") << SqlSignIn::Entra;
        QTest::newRow("0") << QByteArray("0") << SqlSignIn::Entra;
        QTest::newRow("WINDOWS") << QByteArray("\"WINDOWS\"") << SqlSignIn::Windows;
        QTest::newRow("1") << QByteArray("1") << SqlSignIn::Windows;
        QTest::newRow("sqllogin") << QByteArray("\"sqllogin\"") << SqlSignIn::SqlLogin;
        QTest::newRow("2") << QByteArray("2") << SqlSignIn::SqlLogin;
    }

    void readsSignInKinds()
    {
        QFETCH(QByteArray, signIn);
        QFETCH(SqlSignIn, expected);
        WriteBytes(m_path, OneTarget("\"server\":\"s\",\"database\":\"d\"" + (signIn.isEmpty() ? "" : ",\"signIn\":" + signIn)));
        ListStore store(m_path);
        QCOMPARE(store.Lists().size(), 1);
        QCOMPARE(store.Lists()[0].Databases().size(), std::size_t(1));
        QCOMPARE(store.Lists()[0].Databases()[0].SignIn(), expected);
        QCOMPARE(store.Lists()[0].Databases()[0].TrustServerCertificate(), false);
        QCOMPARE(store.Lists()[0].Databases()[0].UserName(), std::nullopt);
    }

    void readsTheTextInItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        const QByteArray utf8 = OneList("\"script\":null").replace("Shops", "Caf\xC3\xA9");
        const QByteArray mark = "\xEF\xBB\xBF";
        const QString cafe = QStringLiteral("Caf\u00E9");
        auto encoded = [&](QStringConverter::Encoding encoding) {
            QStringEncoder encode(encoding, QStringEncoder::Flag::WriteBom);
            return QByteArray(encode(QString::fromUtf8(utf8)));
        };
        QTest::newRow("UTF-8") << utf8 << QStringList{cafe};
        QTest::newRow("UTF-8 after a mark") << mark + utf8 << QStringList{cafe};
        QTest::newRow("UTF-8 after three marks") << mark + mark + mark + utf8 << QStringList{cafe};
        QTest::newRow("UTF-8 after four marks") << mark + mark + mark + mark + utf8 << QStringList{};
        QTest::newRow("a byte that is not UTF-8")
            << OneList("\"script\":null").replace("Shops", "Caf\xFF") << QStringList{QStringLiteral("Caf\uFFFD")};
        QTest::newRow("UTF-16LE") << encoded(QStringConverter::Utf16LE) << QStringList{cafe};
        QTest::newRow("UTF-16BE") << encoded(QStringConverter::Utf16BE) << QStringList{cafe};
    }

    void readsTheTextInItsEncoding()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        WriteBytes(m_path, content);
        QCOMPARE(NamesOf(ListStore(m_path).Lists()), names);
    }

    void readsCharactersAcrossLargeFilesPieces_data()
    {
        // The file is read a mebibyte at a time: a character may straddle two pieces, and a
        // byte that is not UTF-8 may come after the first piece was read.
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("expected");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("2 bytes, 1 before") << QByteArray("\xC3\xA9") << 1 << QStringLiteral("\u00E9");
        QTest::newRow("3 bytes, 2 before") << QByteArray("\xE2\x82\xAC") << 2 << QStringLiteral("\u20AC");
        QTest::newRow("4 bytes, 1 before") << QByteArray("\xF0\x9F\x98\x80") << 1 << emoji;
        QTest::newRow("4 bytes, 2 before") << QByteArray("\xF0\x9F\x98\x80") << 2 << emoji;
        QTest::newRow("4 bytes, 3 before") << QByteArray("\xF0\x9F\x98\x80") << 3 << emoji;
        QTest::newRow("cut 3 bytes") << QByteArray("\xE2\x82") << 1 << QStringLiteral("\uFFFD\uFFFD");
        QTest::newRow("not UTF-8") << QByteArray("\xFF") << 0 << QStringLiteral("\uFFFD");
    }

    void readsCharactersAcrossLargeFilesPieces()
    {
        QFETCH(QByteArray, character);
        QFETCH(int, before);
        QFETCH(QString, expected);
        const QByteArray head = "{\"lists\":[{\"name\":\"";
        const qsizetype padding = (qsizetype(1) << 20) - before - head.size();
        const QByteArray content = head + QByteArray(padding, 'a') + character + "z\"}]}";
        WriteBytes(m_path, content);
        const QList<SavedList> lists = ListStore(m_path).Lists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0].Name(), QString(padding, QLatin1Char('a')) + expected + QLatin1Char('z'));
    }

    void readsOptionsAtTheirLimits()
    {
        WriteBytes(m_path, OneList("\"options\": {\"maxRows\": 2147483647, \"timeoutSeconds\": -2147483648, "
                                   "\"atATime\": 0, \"stopOnFirstError\": true}"));
        ListStore store(m_path);
        QCOMPARE(store.Lists()[0].Options(), RunOptions()
                                                 .WithStopOnFirstError(true)
                                                 .WithTimeoutSeconds(-2147483647 - 1)
                                                 .WithAtATime(RunOptions::DefaultAtATime)
                                                 .WithMaxRows(2147483647));
    }

    void readsUnusableCountsAsTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("atATime");
        QTest::addColumn<int>("maxRows");
        QTest::newRow("both missing") << QByteArray("{\"stopOnFirstError\": true}") << 4 << 1000;
        QTest::newRow("at a time missing") << QByteArray("{\"maxRows\": 25}") << 4 << 25;
        QTest::newRow("rows missing") << QByteArray("{\"atATime\": 8}") << 8 << 1000;
        QTest::newRow("both zero") << QByteArray("{\"atATime\": 0, \"maxRows\": 0}") << 4 << 1000;
        QTest::newRow("both negative") << QByteArray("{\"atATime\": -3, \"maxRows\": -1}") << 4 << 1000;
        QTest::newRow("both set") << QByteArray("{\"atATime\": 1, \"maxRows\": 1}") << 1 << 1;
    }

    void readsUnusableCountsAsTheDefaults()
    {
        QFETCH(QByteArray, options);
        QFETCH(int, atATime);
        QFETCH(int, maxRows);
        WriteBytes(m_path, OneList("\"options\": " + options));
        ListStore store(m_path);
        QCOMPARE(store.Lists()[0].Options().AtATime(), atATime);
        QCOMPARE(store.Lists()[0].Options().MaxRows(), maxRows);
    }

    void saveReplacesTheListOfTheSameName()
    {
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("Shops")).WithScript(QStringLiteral("/a.sql")));
        store.Save(SavedList(QStringLiteral("Other")));
        store.Save(SavedList(QStringLiteral("  SHOPS ")).WithScript(QStringLiteral("/b.sql")));

        // Sorted by the name as kept: the leading blanks come first.
        QCOMPARE(NamesOf(store.Lists()), (QStringList{QStringLiteral("  SHOPS "), QStringLiteral("Other")}));
        QVERIFY(ReadBytes(m_path).contains("\"name\": \"  SHOPS \""));
        QVERIFY(!ReadBytes(m_path).contains("/a.sql"));

        // The next start reads the name back trimmed.
        ListStore again(m_path);
        QCOMPARE(NamesOf(again.Lists()), (QStringList{QStringLiteral("Other"), QStringLiteral("SHOPS")}));
        QCOMPARE(again.Lists()[1].Script(), QStringLiteral("/b.sql"));
        QCOMPARE(again.Lists()[0].Script(), std::nullopt);
    }

    void saveDeduplicatesTheTargets()
    {
        ListStore store(m_path);
        const SharedList<SqlTarget> targets = Targets({
            SqlTarget(QStringLiteral("Srv1"), QStringLiteral("Db"), SqlSignIn::Entra, false),
            SqlTarget(QStringLiteral("Srv2"), QStringLiteral("Db"), SqlSignIn::Entra, false),
            SqlTarget(QStringLiteral(" srv1"), QStringLiteral("DB "), SqlSignIn::Windows, true),
        });
        store.Save(SavedList(QStringLiteral("L")).WithDatabases(targets));
        const std::vector<SqlTarget> expected = {
            SqlTarget(QStringLiteral(" srv1"), QStringLiteral("DB "), SqlSignIn::Windows, true),
            SqlTarget(QStringLiteral("Srv2"), QStringLiteral("Db"), SqlSignIn::Entra, false),
        };
        QCOMPARE(store.Lists()[0].Databases().items(), expected);
        QCOMPARE(ListStore(m_path).Lists()[0].Databases().items(), expected);
    }

    void renameTrimsTheNewNameAndKeepsTheRest()
    {
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("Old")).WithScript(QStringLiteral("/s.sql")));
        store.Save(SavedList(QStringLiteral("Keep")));
        // Not de-duplicated on a rename.
        const SharedList<SqlTarget> twice = Targets({
            SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false),
            SqlTarget(QStringLiteral("S"), QStringLiteral("D"), SqlSignIn::Entra, false),
        });
        const SavedList old = store.Lists()[1].WithDatabases(twice).WithOptions(RunOptions().WithAtATime(9));
        QCOMPARE(old.Name(), QStringLiteral("Old"));

        store.Rename(old, QStringLiteral("  New name "));
        QCOMPARE(NamesOf(store.Lists()), (QStringList{QStringLiteral("Keep"), QStringLiteral("New name")}));
        const SavedList &renamed = store.Lists()[1];
        QCOMPARE(renamed.Databases(), twice);
        QCOMPARE(renamed.Options().AtATime(), 9);
        QCOMPARE(renamed.Script(), QStringLiteral("/s.sql"));
        QCOMPARE(NamesOf(ListStore(m_path).Lists()), (QStringList{QStringLiteral("Keep"), QStringLiteral("New name")}));
    }

    void removeDropsOnlyTheListOfThatName()
    {
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("A")));
        store.Save(SavedList(QStringLiteral("B")));
        store.Remove(SavedList(QStringLiteral("a ")));
        QCOMPARE(NamesOf(store.Lists()), QStringList{QStringLiteral("B")});
        store.Remove(SavedList(QStringLiteral("missing")));
        QCOMPARE(NamesOf(ListStore(m_path).Lists()), QStringList{QStringLiteral("B")});
    }

    void sortsStablyIgnoringLetterCase()
    {
        ListStore store(m_path);
        store.Write({SavedList(QStringLiteral("b")), SavedList(QStringLiteral("Charlie")), SavedList(QStringLiteral("B")),
                     SavedList(QStringLiteral("alpha")), SavedList(QStringLiteral("Bravo")),
                     // Ordinal on upper case: "_" (0x5F) comes after "A".."Z".
                     SavedList(QStringLiteral("_x")), SavedList(QStringLiteral("Z"))});
        const QStringList expected = {QStringLiteral("alpha"), QStringLiteral("b"),    QStringLiteral("B"),
                                      QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Z"),
                                      QStringLiteral("_x")};
        QCOMPARE(NamesOf(store.Lists()), expected);
    }

    void nameProblems_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("excepted");
        QTest::addColumn<std::optional<QString>>("problem");
        const std::optional<QString> none;
        const std::optional<QString> empty = QStringLiteral("Type a name for the list.");
        QTest::newRow("null") << QString() << none << empty;
        QTest::newRow("empty") << QStringLiteral("") << none << empty;
        QTest::newRow("blanks") << QStringLiteral(" \t ") << std::optional<QString>(QStringLiteral("Shops")) << empty;
        QTest::newRow("taken") << QStringLiteral("  shops ") << none
                               << std::optional<QString>(QStringLiteral("There is already a list called shops."));
        QTest::newRow("taken by another") << QStringLiteral("EAST") << std::optional<QString>(QStringLiteral("Shops"))
                                          << std::optional<QString>(QStringLiteral("There is already a list called EAST."));
        QTest::newRow("own name in another case") << QStringLiteral("SHOPS")
                                                  << std::optional<QString>(QStringLiteral(" shops")) << none;
        QTest::newRow("free") << QStringLiteral("West") << none << none;
        QTest::newRow("free while renaming") << QStringLiteral("West") << std::optional<QString>(QStringLiteral("Shops"))
                                             << none;
    }

    void nameProblems()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, excepted);
        QFETCH(std::optional<QString>, problem);
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("Shops")));
        store.Save(SavedList(QStringLiteral("East")));
        QCOMPARE(store.NameProblem(typed, excepted), problem);
    }

    void sameName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QStringLiteral("Shops") << QStringLiteral("Shops") << true;
        QTest::newRow("case and blanks") << QStringLiteral(" shops\t") << QStringLiteral("SHOPS") << true;
        QTest::newRow("accented case") << QStringLiteral("caf\u00e9") << QStringLiteral("CAF\u00c9") << true;
        QTest::newRow("inner blank") << QStringLiteral("sh ops") << QStringLiteral("shops") << false;
        QTest::newRow("different") << QStringLiteral("East") << QStringLiteral("West") << false;
        QTest::newRow("both blank") << QStringLiteral(" ") << QString() << true;
    }

    void sameName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(ListStore::SameName(a, b), same);
        QCOMPARE(ListStore::SameName(b, a), same);
    }

    void listsWhoseNamesDifferOnlyInCaseLoadOnce()
    {
        // The dotless i is the same name as "I" by upper case but not by lower case; the
        // Kelvin sign the other way round. Either way only the first is kept.
        WriteBytes(m_path, QStringLiteral("{\"lists\":[{\"name\":\"\u0131x\"},{\"name\":\"ix\"},"
                                          "{\"name\":\"\u212Ay\"},{\"name\":\"ky\"}]}")
                               .toUtf8());
        ListStore store(m_path);
        QCOMPARE(NamesOf(store.Lists()), (QStringList{QStringLiteral("\u0131x"), QStringLiteral("\u212Ay")}));
    }

    void wholeTargets_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("whole");
        QTest::newRow("both") << QStringLiteral("s") << QStringLiteral("d") << true;
        QTest::newRow("empty server") << QString() << QStringLiteral("d") << false;
        QTest::newRow("blank server") << QStringLiteral(" \t") << QStringLiteral("d") << false;
        QTest::newRow("blank database") << QStringLiteral("s") << QStringLiteral("  ") << false;
    }

    void wholeTargets()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(bool, whole);
        QCOMPARE(ListStore::Whole(SqlTarget(server, database, SqlSignIn::Entra, false)), whole);
    }

    void savedListEquality()
    {
        const SharedList<SqlTarget> targets = Targets({SqlTarget(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::Entra, false)});
        const SavedList list = SavedList(QStringLiteral("L")).WithDatabases(targets).WithScript(QStringLiteral("/x.sql"));
        QCOMPARE(list, SavedList(QStringLiteral("L")).WithScript(QStringLiteral("/x.sql")).WithDatabases(targets));
        QCOMPARE(SavedList(QStringLiteral("L")), SavedList(QStringLiteral("L")));
        // Equal targets in another list object: not the same list.
        QVERIFY(list != list.WithDatabases(Targets(targets.items())));
        QVERIFY(list != list.WithName(QStringLiteral("l")));
        QVERIFY(list != list.WithScript(std::nullopt));
        QVERIFY(list != list.WithOptions(RunOptions().WithMaxRows(1)));
        QCOMPARE(SavedList(QStringLiteral("N")).Options(), RunOptions());
        QCOMPARE(SavedList(QStringLiteral("N")).Options().MaxRows(), 1000);
    }

    void aFailedWriteChangesNothing()
    {
        ListStore store(m_path);
        store.Save(SavedList(QStringLiteral("Kept")));
        const QList<SavedList> lists = store.Lists();

        // A folder in place of the file: the temporary file cannot be moved over it.
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QDir().mkpath(m_path));
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, store.Save(SavedList(QStringLiteral("New"))));
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, store.Remove(lists[0]));
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, store.Rename(lists[0], QStringLiteral("Other")));
        QCOMPARE(store.Lists(), lists);
        // No temporary file is left behind.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files), QStringList());
    }

    void aFolderThatCannotBeMadeFailsTheSave()
    {
        // The parent of the file is a file.
        const QString parent = m_dir->filePath(QStringLiteral("blocker"));
        WriteBytes(parent, "not a folder");
        const QString path = parent + QStringLiteral("/fanwick-desktop.json");
        ListStore store(path);
        QVERIFY(store.Lists().isEmpty());
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, store.Save(SavedList(QStringLiteral("A"))));
        QVERIFY(store.Lists().isEmpty());
        QCOMPARE(ReadBytes(parent), QByteArray("not a folder"));
    }

    void aFolderInThePlaceOfTheFileGivesNoLists()
    {
        QVERIFY(QDir().mkpath(m_path));
        ListStore store(m_path);
        QVERIFY(store.Lists().isEmpty());
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".damaged")));
    }

    void aFileThatCannotBeReadFailsTheConstruction()
    {
        // Opens, but every read fails.
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::IOException, ListStore(QStringLiteral("/proc/self/mem")));
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

TARNWELL_TEST_MAIN(ListStoreTest)
#include "ListStoreTest.moc"
