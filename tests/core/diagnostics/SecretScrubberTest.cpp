#include "core/diagnostics/SecretScrubber.h"
#include "support/TestMain.h"

#include <QElapsedTimer>

#include <thread>
#include <vector>

using Tarnwell::Core::Diagnostics::SecretScrubber;

namespace {
QString utf16(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}
}

class SecretScrubberTest : public QObject
{
    Q_OBJECT

private slots:
    void missingAndEmptyTextsGiveEmpty()
    {
        QVERIFY(!SecretScrubber::Scrub(QString()).isNull());
        QCOMPARE(SecretScrubber::Scrub(QString()), QString());
        QCOMPARE(SecretScrubber::Scrub(QStringLiteral("")), QString());
        QCOMPARE(SecretScrubber::WithoutSqlValues(QString()), QString());
    }

    void masks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const QString &input, const QString &expected) {
            QTest::newRow(name) << input << expected;
        };
        auto same = [&](const char *name, const QString &input) { row(name, input, input); };

        same("nothing to mask", QStringLiteral("Opened Server=db1;Database=sales;User ID=app in 12 ms."));
        row("authorization header loses its scheme word", QStringLiteral("Authorization: Bearer abc.def-ghi\r\nAccept: */*"),
            QStringLiteral("Authorization: ***\r\nAccept: */*"));
        row("authorization setting in lower case", QStringLiteral("authorization=xyz123;next=1"),
            QStringLiteral("authorization=***;next=1"));
        row("authorization basic without blanks", QStringLiteral("AUTHORIZATION :Basic dXNlcjpwYXNz, more"),
            QStringLiteral("AUTHORIZATION :***, more"));
        row("bearer token in lower case", QStringLiteral("sent with bearer \t AbC-123_x.y~z+/== then"),
            QStringLiteral("sent with Bearer *** then"));
        same("bearer without a token", QStringLiteral("Bearer , then"));
        row("web token alone", QStringLiteral("got eyJhbGciOi.eyJzdWIiOi.sig-_x9 back"), QStringLiteral("got *** back"));
        row("web token with empty third part", QStringLiteral("eyJabcde.fghij."), QStringLiteral("***"));
        same("web token first part too short", QStringLiteral("eyJabcd.fghijk.lmn"));
        same("web token second part too short", QStringLiteral("eyJabcde.fghi.lmn"));
        same("web token glued to a word", QStringLiteral("xeyJabcde.fghij.klm"));
        row("web token whose first part holds another start", QStringLiteral("-eyJab-eyJabcdef.ghijk.l"), QStringLiteral("-***"));
        row("web token after a hyphen", QStringLiteral("a -eyJabcdef.ghijk.l"), QStringLiteral("a -***"));
        row("url password", QStringLiteral("GET https://user:p4ss:w0rd@host.example/db"),
            QStringLiteral("GET https://user:***@host.example/db"));
        same("url without password", QStringLiteral("https://host.example:443/path@x"));
        row("json password any case with blanks", QStringLiteral("{\"PassWord\" : \"se\\\"c ret\", \"user\":\"bob\"}"),
            QStringLiteral("{\"PassWord\":\"***\", \"user\":\"bob\"}"));
        row("json value member", QStringLiteral("{\"name\":\"k\",\"value\": \"abc\"}"), QStringLiteral("{\"name\":\"k\",\"value\":\"***\"}"));
        row("json tokens", QStringLiteral("{\"access_token\":\"a\",\"refreshToken\":\"b\",\"id_token\":\"c\",\"apiKey\":\"d\"}"),
            QStringLiteral("{\"access_token\":\"***\",\"refreshToken\":\"***\",\"id_token\":\"***\",\"apiKey\":\"***\"}"));
        same("json other members", QStringLiteral("{\"userName\":\"bob\",\"server\":\"s1.example\"}"));
        row("connection string", QStringLiteral("Server=tcp:s1,1433;Database=db;User ID=sa;Password=p@ss;Pwd=x y;Encrypt=True"),
            QStringLiteral("Server=tcp:s1,1433;Database=db;User ID=sa;Password=***;Pwd=*** y;Encrypt=True"));
        row("quoted values go with their quotes", QStringLiteral("password = \"a b\" and pwd='c;d' end"),
            QStringLiteral("password = *** and pwd=*** end"));
        row("query string signature", QStringLiteral("https://a.blob.example/c/b?sv=2022&sig=abc%2Bdef&se=2024"),
            QStringLiteral("https://a.blob.example/c/b?sv=2022&sig=***&se=2024"));
        row("code is masked too", QStringLiteral("failed with code=42 at once"), QStringLiteral("failed with code=*** at once"));
        row("keys with blanks inside", QStringLiteral("Account Key=abc;client secret = s3;SharedAccessSignature=sv=1"),
            QStringLiteral("Account Key=***;client secret = ***;SharedAccessSignature=***"));
        same("key glued to a letter", QStringLiteral("mypassword=abc; _token=x; 9pwd=1"));
        row("key after a hyphen or dot", QStringLiteral("x-password=abc; a.token=x"), QStringLiteral("x-password=***; a.token=***"));
        same("key glued to a letter of another script", QStringLiteral("жpassword=abc"));
        same("key glued to a combining mark", utf16(u"e\u0301password=abc"));
        same("key after a zero width joiner", utf16(u"\u200Dpassword=abc"));
        row("unicode white space", utf16(u"password\u2003=\u00A0abc\u2028next"), utf16(u"password\u2003=\u00A0***\u2028next"));
        row("duplicate key", QStringLiteral("Cannot insert duplicate key in object 'dbo.T'. The duplicate key value is (1, abc). Stop."),
            QStringLiteral("Cannot insert duplicate key in object 'dbo.T'. The duplicate key value is (...). Stop."));
        row("two duplicate keys mask as one stretch",
            QStringLiteral("A The duplicate key value is (1).\r\nB The duplicate key value is (2). end"),
            QStringLiteral("A The duplicate key value is (...). end"));
        same("duplicate key without closing", QStringLiteral("The duplicate key value is (1, 2"));
        same("duplicate key in other case", QStringLiteral("the duplicate key value is (1)."));
        row("truncated value", QStringLiteral("column 'Name'. Truncated value: 'ab\ncd'."), QStringLiteral("column 'Name'. Truncated value: '...'."));
        row("converted value", QStringLiteral("Conversion failed when converting the nvarchar value 'abc' to data type int."),
            QStringLiteral("Conversion failed when converting the nvarchar value '...' to data type int."));
        row("converted value reaches the last closing",
            QStringLiteral("converting the varchar value 'a' to int; then 'b' to x"),
            QStringLiteral("converting the varchar value '...' to x"));
        same("converted value without closing", QStringLiteral("converting the varchar value 'a'"));
        // T-SQL, as the assistant sends scripts to its provider.
        row("create login", QStringLiteral("CREATE LOGIN app WITH PASSWORD = N'S3cr3t!x', CHECK_POLICY = OFF;"),
            QStringLiteral("CREATE LOGIN app WITH PASSWORD = ***, CHECK_POLICY = OFF;"));
        row("alter login with old password", QStringLiteral("ALTER LOGIN app WITH PASSWORD = 'n3w' OLD_PASSWORD = 'o1d';"),
            QStringLiteral("ALTER LOGIN app WITH PASSWORD = *** OLD_PASSWORD = ***;"));
        row("linked server login", QStringLiteral("EXEC sp_addlinkedsrvlogin @rmtsrvname = N'x', @rmtuser = N'u', @rmtpassword = N'R3mote';"),
            QStringLiteral("EXEC sp_addlinkedsrvlogin @rmtsrvname = N'x', @rmtuser = N'u', @rmtpassword = ***;"));
        row("sp_password", QStringLiteral("EXEC sp_password @old = NULL, @new = 'x', @passwd = 'P4ss', @loginame = 'u'"),
            QStringLiteral("EXEC sp_password @old = NULL, @new = 'x', @passwd = ***, @loginame = 'u'"));
        row("doubled single quotes", QStringLiteral("PASSWORD = 'it''s; mine' MUST_CHANGE"),
            QStringLiteral("PASSWORD = *** MUST_CHANGE"));
        row("doubled double quotes", QStringLiteral("Password=\"say \"\"hi\"\"; ok\";Server=s"), QStringLiteral("Password=***;Server=s"));
        // Connection strings and settings files.
        row("braced value with separators", QStringLiteral("Server=s;PWD={a;b c}}d};Database=x"),
            QStringLiteral("Server=s;PWD=***;Database=x"));
        row("unclosed brace takes the line", QStringLiteral("PWD={abc;secretXyz\r\nnext line"), QStringLiteral("PWD=***\r\nnext line"));
        row("unclosed quote takes the line", QStringLiteral("password='abc def\nnext"), QStringLiteral("password=***\nnext"));
        row("quoted key with equals", QStringLiteral("\"Password\"=\"hunter2\"\r\n\"User\"=\"bob\""),
            QStringLiteral("\"Password\"=***\r\n\"User\"=\"bob\""));
        row("python dictionary", QStringLiteral("{'password': 'hunter2', 'user': 'bob'}"),
            QStringLiteral("{'password': ***, 'user': 'bob'}"));
        row("encoded equals", QStringLiteral("conn=Server%3Ds%3BPassword%3Dhunter2&next=1"),
            QStringLiteral("conn=Server%3Ds%3BPassword%3D***&next=1"));
        row("environment names", QStringLiteral("DB_PASSWORD=hunter2 MSSQL_SA_PASSWORD='x y' APP_SECRET=s STRIPE_KEY=k"),
            QStringLiteral("DB_PASSWORD=*** MSSQL_SA_PASSWORD=*** APP_SECRET=*** STRIPE_KEY=***"));
        same("names that only start like a key", QStringLiteral("password_hint=cat; token_type=Bearer; DB_PASSWORD_FILE=/run/x"));
        row("yaml", QStringLiteral("db:\n  password: hunter2\n  user: bob"), QStringLiteral("db:\n  password: ***\n  user: bob"));
        row("header style", QStringLiteral("Password: hunter2\r\nHost: x"), QStringLiteral("Password: ***\r\nHost: x"));
        same("times keep their colons", QStringLiteral("10:15:05 code: 42 sig: 7"));
        row("api key headers", QStringLiteral("x-api-key: k1\r\napi-key: k2\r\nOcp-Apim-Subscription-Key: k3\r\napi-key=k4"),
            QStringLiteral("x-api-key: ***\r\napi-key: ***\r\nOcp-Apim-Subscription-Key: ***\r\napi-key=***"));
        row("code verifier", QStringLiteral("grant_type=authorization_code&code_verifier=abcDEF123-._~&x=1"),
            QStringLiteral("grant_type=authorization_code&code_verifier=***&x=1"));
        // JSON and XML.
        row("json inside a json string", QStringLiteral("{\"body\":\"{\\\"password\\\":\\\"a\\\\\\\"b\\\",\\\"user\\\":\\\"u\\\"}\"}"),
            QStringLiteral("{\"body\":\"{\\\"password\\\":\\\"***\\\",\\\"user\\\":\\\"u\\\"}\"}"));
        row("json passwd and pass", QStringLiteral("{\"passwd\":\"a\",\"pass\":\"b\",\"passenger\":\"c\"}"),
            QStringLiteral("{\"passwd\":\"***\",\"pass\":\"***\",\"passenger\":\"c\"}"));
        // A value that is no JSON string runs on like any other, over the closing brace.
        row("json number value", QStringLiteral("{\"password\": 12345}"), QStringLiteral("{\"password\": ***"));
        row("xml elements", QStringLiteral("<Login><User>bob</User><Password type=\"clear\">hunter2</Password></Login>"),
            QStringLiteral("<Login><User>bob</User><Password type=\"clear\">***</Password></Login>"));
        same("xml element that starts like a secret", QStringLiteral("<tokenizer>x</tokenizer><Password/>"));
        // Command lines, keys, URLs.
        row("sqlcmd", QStringLiteral("sqlcmd -S db1 -U sa -P hunter2 -d sales"), QStringLiteral("sqlcmd -S db1 -U sa -P *** -d sales"));
        row("long options", QStringLiteral("tool --password \"a b\" --Password=x2 --pwd y3 -v"),
            QStringLiteral("tool --password *** --Password=*** --pwd *** -v"));
        same("other dash words", QStringLiteral("Get-Item -Path C:\\x -p 5 -Port 80 a-P b"));
        row("provider keys", QStringLiteral("key sk-ant-api03-AbCdEfGhIjKlMnOpQrStUv_-x and sk-proj-0123456789abcdefghij!"),
            QStringLiteral("key *** and ***!"));
        same("short sk words", QStringLiteral("sk-short desk-sk-0123456789abcdefghijk"));
        row("private key block", QStringLiteral("k: -----BEGIN RSA PRIVATE KEY-----\nMIIEow-IBAAK\n-----END RSA PRIVATE KEY-----\nafter"),
            QStringLiteral("k: -----BEGIN RSA PRIVATE KEY-----***-----END RSA PRIVATE KEY-----\nafter"));
        row("cut private key", QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIE"), QStringLiteral("-----BEGIN PRIVATE KEY-----***"));
        same("certificate block", QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"));
        row("url password with slash and at", QStringLiteral("connect https://u:p/w@d@host.example/db now"),
            QStringLiteral("connect https://u:***@host.example/db now"));
        row("url password in quotes", QStringLiteral("\"sqlserver://sa:a@b/c@db1:1433\" then"),
            QStringLiteral("\"sqlserver://sa:***@db1:1433\" then"));
        same("url with port and at in path", QStringLiteral("https://host.example:8443/users/a@b.example"));
        row("unpaired surrogates stay where they were", utf16(u"\xD800 password=ab\xDC00" u"c \U0001F600 token=x \xDBFF"),
            utf16(u"\xD800 password=*** \U0001F600 token=*** \xDBFF"));
    }

    void masks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SecretScrubber::Scrub(input), expected);
        // Masking twice changes nothing more: the log scrubs descriptions that are already scrubbed.
        QCOMPARE(SecretScrubber::Scrub(expected), expected);
    }

    void withoutSqlValuesLeavesSecretsAlone()
    {
        const QString text = QStringLiteral("Authorization: Bearer abc password=x eyJabcdef.ghijk.l The duplicate key value is (1).");
        QCOMPARE(SecretScrubber::WithoutSqlValues(text),
                 QStringLiteral("Authorization: Bearer abc password=x eyJabcdef.ghijk.l The duplicate key value is (...)."));
        QCOMPARE(SecretScrubber::WithoutSqlValues(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    void masksWhateverComesBefore_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("provider key") << QStringLiteral("sk-abcdefghijklmnopqrstuvwx") << QStringLiteral("***");
        QTest::newRow("private key") << QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----")
                                     << QStringLiteral("-----BEGIN PRIVATE KEY-----***-----END PRIVATE KEY-----");
        QTest::newRow("xml element") << QStringLiteral("<Password>x</Password>") << QStringLiteral("<Password>***</Password>");
        QTest::newRow("escaped json") << QStringLiteral("\\\"pwd\\\":\\\"x\\\"") << QStringLiteral("\\\"pwd\\\":\\\"***\\\"");
        QTest::newRow("command line") << QStringLiteral("-P hunter2") << QStringLiteral("-P ***");
        QTest::newRow("named secret") << QStringLiteral("DB_PASSWORD=x") << QStringLiteral("DB_PASSWORD=***");
        QTest::newRow("colon") << QStringLiteral("password: x") << QStringLiteral("password: ***");
        QTest::newRow("encoded") << QStringLiteral("Password%3Dx") << QStringLiteral("Password%3D***");
        QTest::newRow("closing") << QStringLiteral("The duplicate key value is (1).") << QStringLiteral("The duplicate key value is (...).");
    }

    void masksWhateverComesBefore()
    {
        // The scan for what each mask needs goes eight characters at a time, with the rest
        // one by one: the secret is found at every place in and across such blocks, with
        // text after it too.
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (int before = 0; before <= 17; ++before) {
            for (const QString &after : {QString(), QStringLiteral(" end of line"), QStringLiteral(" ")}) {
                const QString padding(before, QLatin1Char(' '));
                QCOMPARE(SecretScrubber::Scrub(padding + input + after), padding + expected + after);
            }
        }
    }

    void longValuesAreMaskedWhole_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString run(2'000'000, QLatin1Char('a'));
        QTest::newRow("json value") << QStringLiteral("{\"token\":\"") + run + QStringLiteral("\"}")
                                    << QStringLiteral("{\"token\":\"***\"}");
        QTest::newRow("json value of escapes") << QStringLiteral("{\"token\":\"") + QStringLiteral("\\\"").repeated(500'000) + QStringLiteral("\"}")
                                               << QStringLiteral("{\"token\":\"***\"}");
        QTest::newRow("key value") << QStringLiteral("pwd=") + run + QStringLiteral(";x") << QStringLiteral("pwd=***;x");
        QTest::newRow("bearer") << QStringLiteral("Bearer ") + run << QStringLiteral("Bearer ***");
        QTest::newRow("duplicate key") << QStringLiteral("The duplicate key value is (") + run + QStringLiteral(").")
                                       << QStringLiteral("The duplicate key value is (...).");
    }

    void longValuesAreMaskedWhole()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SecretScrubber::Scrub(input), expected);
    }

    // Texts built so that a backtracking search would start over at every repetition;
    // each ends in a tail that holds the characters a match needs last, so the engine
    // cannot rule a match out before trying. Each must take about the time of one pass.
    void staysLinearOnHostileTexts_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tail");
        QTest::newRow("web token starts") << QStringLiteral("-eyJ") << QStringLiteral(".");
        QTest::newRow("web token parts") << QStringLiteral("eyJabcde.fghij-") << QString();
        QTest::newRow("duplicate key openings") << QStringLiteral("The duplicate key value is (") << QStringLiteral(") .");
        QTest::newRow("truncation openings") << QStringLiteral("Truncated value: '") << QStringLiteral("' .");
        QTest::newRow("conversion openings") << QStringLiteral("converting the int value '") << QStringLiteral("' t o");
        QTest::newRow("url user parts") << QStringLiteral("://u:p") << QStringLiteral("@");
        QTest::newRow("json openings") << QStringLiteral("\"value\" : \"\\a") << QStringLiteral("\\\n\"");
        QTest::newRow("quoted key values") << QStringLiteral("pwd = \"") << QString();
        QTest::newRow("authorization names") << QStringLiteral("Authorization  ") << QStringLiteral(":");
        QTest::newRow("bearer words") << QStringLiteral("bearer  ") << QStringLiteral(",a");
        QTest::newRow("unclosed braces on many lines") << QStringLiteral("pwd={abcd\n") << QStringLiteral("}");
        QTest::newRow("unclosed quotes") << QStringLiteral("pwd='a''") << QString();
        QTest::newRow("environment names") << QStringLiteral("A_B_C_D_E_") << QStringLiteral("PASSWORD");
        QTest::newRow("xml openings") << QStringLiteral("<password ") << QStringLiteral(">");
        QTest::newRow("escaped json openings") << QStringLiteral("\\\"pwd\\\":\\\"\\\\") << QStringLiteral("\\\"");
        QTest::newRow("command line flags") << QStringLiteral(" -P -Pabcd") << QStringLiteral(" x");
        QTest::newRow("provider key starts") << QStringLiteral("sk-abcdefghijklmnopqrs ") << QString();
        QTest::newRow("private key openings") << QStringLiteral("-----BEGIN EC PRIVATE KEY-----") << QString();
        QTest::newRow("url ports") << QStringLiteral("://h:1/") << QStringLiteral("@");
        QTest::newRow("encoded separators") << QStringLiteral("pwd%3D%") << QString();
    }

    void staysLinearOnHostileTexts()
    {
        QFETCH(QString, unit);
        QFETCH(QString, tail);
        const QString text = unit.repeated(1'000'000 / unit.size()) + tail;
        QElapsedTimer timer;
        timer.start();
        const QString scrubbed = SecretScrubber::Scrub(text);
        // A quadratic search over this text takes many minutes; one pass well under a second.
        QVERIFY2(timer.elapsed() < 20'000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
        QVERIFY(scrubbed.size() <= text.size() + 16);
    }

    void manyThreadsAtOnce()
    {
        const QString text = QStringLiteral("Authorization: Bearer abc; {\"password\":\"x\"} Password=y; The duplicate key value is (1).");
        const QString expected = QStringLiteral("Authorization: ***; {\"password\":\"***\"} Password=***; The duplicate key value is (...).");
        std::vector<std::thread> threads;
        std::atomic<int> wrong = 0;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i)
                    if (SecretScrubber::Scrub(text) != expected)
                        ++wrong;
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

TARNWELL_TEST_MAIN(SecretScrubberTest)
#include "SecretScrubberTest.moc"
