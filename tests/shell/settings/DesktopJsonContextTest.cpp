#include "shell/settings/DesktopJsonContext.h"

#include "support/TestMain.h"

using Tarnwell::Desktop::Settings::DesktopJsonContext;
using Tarnwell::Desktop::Settings::DesktopSettings;
using Tarnwell::Desktop::Settings::ThemeChoice;

Q_DECLARE_METATYPE(Tarnwell::Desktop::Settings::DesktopSettings)

class DesktopJsonContextTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheDefaultsExactly()
    {
        const QString text = DesktopJsonContext::Write(DesktopSettings());
        QCOMPARE(text, QStringLiteral("{\r\n"
                                      "  \"tenantId\": null,\r\n"
                                      "  \"rulesFile\": null,\r\n"
                                      "  \"useAzureCli\": false,\r\n"
                                      "  \"theme\": \"System\",\r\n"
                                      "  \"diagnostics\": false\r\n"
                                      "}"));
    }

    void writesValuesWithEscapes()
    {
        const DesktopSettings settings(QStringLiteral("t\u00E9<&>'+`\"\\/\n\t\x01\x7F"),
                                       QString::fromUtf8("C:\\rules\\\xF0\x9F\x98\x80.json"), true, ThemeChoice::Dark, true);
        QCOMPARE(DesktopJsonContext::Write(settings),
                 QStringLiteral("{\r\n"
                                "  \"tenantId\": \"t\\u00E9\\u003C\\u0026\\u003E\\u0027\\u002B\\u0060\\u0022\\\\/\\n\\t\\u0001\\u007F\",\r\n"
                                "  \"rulesFile\": \"C:\\\\rules\\\\\\uD83D\\uDE00.json\",\r\n"
                                "  \"useAzureCli\": true,\r\n"
                                "  \"theme\": \"Dark\",\r\n"
                                "  \"diagnostics\": true\r\n"
                                "}"));
        QCOMPARE(DesktopJsonContext::Read(DesktopJsonContext::Write(settings).toUtf8()), settings);
    }

    void writesALoneSurrogateAsAReplacementCharacter()
    {
        const DesktopSettings settings(QString(QChar(0xD800)) + QLatin1Char('x'));
        const QString text = DesktopJsonContext::Write(settings);
        QVERIFY(text.contains(QStringLiteral("\"\\uFFFDx\"")));
        QCOMPARE(DesktopJsonContext::Read(text.toUtf8())->TenantId, QString(QChar(0xFFFD)) + QLatin1Char('x'));
    }

    void writesAThemeNumberThatNamesNoThemeAsTheNumber()
    {
        const QString text = DesktopJsonContext::Write(DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice(7)));
        QVERIFY(text.contains(QStringLiteral("\"theme\": 7,")));
        QCOMPARE(int(DesktopJsonContext::Read(text.toUtf8())->Theme), 7);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<DesktopSettings>("expected");
        QTest::newRow("empty object") << QByteArray("{}") << DesktopSettings();
        QTest::newRow("theme lower case") << QByteArray(R"({"theme":"dark"})")
                                          << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::Dark);
        QTest::newRow("theme mixed case") << QByteArray(R"({"theme":"lIGHT"})")
                                          << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::Light);
        QTest::newRow("theme number") << QByteArray(R"({"theme":2})")
                                      << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::Dark);
        QTest::newRow("theme number out of range") << QByteArray(R"({"theme":-3})")
                                                   << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice(-3));
        QTest::newRow("key with capital letter skipped") << QByteArray(R"({"Theme":"Dark"})") << DesktopSettings();
        QTest::newRow("all five")
            << QByteArray("{\r\n  \"tenantId\": \"contoso\",\r\n  \"rulesFile\": \"/r.json\",\r\n  \"useAzureCli\": true,"
                          "\r\n  \"theme\": \"Light\",\r\n  \"diagnostics\": true\r\n}")
            << DesktopSettings(QStringLiteral("contoso"), QStringLiteral("/r.json"), true, ThemeChoice::Light, true);
        QTest::newRow("unknown keys skipped")
            << QByteArray(R"({"other":{"deep":[1,2,{"x":null}]},"tenantId":"t","more":"x"})")
            << DesktopSettings(QStringLiteral("t"));
        QTest::newRow("null texts") << QByteArray(R"({"tenantId":null,"rulesFile":null})") << DesktopSettings();
        QTest::newRow("empty text") << QByteArray(R"({"tenantId":""})") << DesktopSettings(QString(""));
        QTest::newRow("escapes") << QByteArray(R"({"tenantId":"\u00e9\uD83D\uDE00\n"})")
                                 << DesktopSettings(QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80\n"));
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"diagnostics\":true}")
                                         << DesktopSettings(std::nullopt, std::nullopt, false, ThemeChoice::System, true);
        QTest::newRow("last of a repeated key") << QByteArray(R"({"tenantId":"a","tenantId":"b"})")
                                                << DesktopSettings(QStringLiteral("b"));
    }

    void reads()
    {
        QFETCH(QByteArray, json);
        QFETCH(DesktopSettings, expected);
        const std::optional<DesktopSettings> read = DesktopJsonContext::Read(json);
        QVERIFY(read);
        QCOMPARE(*read, expected);
    }

    void readsNullAsNothing()
    {
        QCOMPARE(DesktopJsonContext::Read(QByteArray("null")), std::nullopt);
        QCOMPARE(DesktopJsonContext::Read(QByteArray(" \r\n null \n")), std::nullopt);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("white space") << QByteArray(" \r\n");
        QTest::newRow("comment") << QByteArray("{ // note\n \"theme\": 1 }");
        QTest::newRow("block comment") << QByteArray("{ /* note */ \"theme\": 1 }");
        QTest::newRow("trailing comma") << QByteArray(R"({"theme":1,})");
        QTest::newRow("text for a bool") << QByteArray(R"({"useAzureCli":"true"})");
        QTest::newRow("null for a bool") << QByteArray(R"({"diagnostics":null})");
        QTest::newRow("number for a bool") << QByteArray(R"({"diagnostics":1})");
        QTest::newRow("null theme") << QByteArray(R"({"theme":null})");
        QTest::newRow("unknown theme") << QByteArray(R"({"theme":"Blue"})");
        QTest::newRow("theme with blanks") << QByteArray(R"({"theme":" Dark"})");
        QTest::newRow("fractional theme") << QByteArray(R"({"theme":1.5})");
        QTest::newRow("huge theme") << QByteArray(R"({"theme":4294967296})");
        QTest::newRow("number for a text") << QByteArray(R"({"tenantId":5})");
        QTest::newRow("object for a text") << QByteArray(R"({"rulesFile":{}})");
        QTest::newRow("array document") << QByteArray("[]");
        QTest::newRow("text document") << QByteArray(R"("x")");
        QTest::newRow("two documents") << QByteArray("{} {}");
        QTest::newRow("unterminated") << QByteArray(R"({"theme":"Dark")");
        QTest::newRow("invalid utf-8 inside a text") << QByteArray("{\"tenantId\":\"\xFF\"}");
    }

    void refuses()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DesktopJsonContext::JsonException, DesktopJsonContext::Read(json));
    }
};

TARNWELL_TEST_MAIN(DesktopJsonContextTest)
#include "DesktopJsonContextTest.moc"
