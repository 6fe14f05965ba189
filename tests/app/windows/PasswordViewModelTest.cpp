#include "app/windows/PasswordViewModel.h"
#include "support/TestMain.h"

#include <optional>

using Tarnwell::Core::SecretText;
using Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer;
using Tarnwell::Fanwick::Desktop::ViewModels::PasswordViewModel;

class PasswordViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void headingAndReason_data()
    {
        QTest::addColumn<std::optional<QString>>("problem");
        QTest::addColumn<QString>("reason");
        QTest::newRow("none") << std::optional<QString>() << QString();
        QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral(" \t ")) << QString();
        QTest::newRow("given")
            << std::optional<QString>(QStringLiteral("Login failed for user 'app'."))
            << QStringLiteral("Login failed for user 'app'.");
    }

    void headingAndReason()
    {
        QFETCH(std::optional<QString>, problem);
        QFETCH(QString, reason);
        PasswordViewModel model(QStringLiteral("sql01.contoso.com"), QStringLiteral("app"), problem);
        QCOMPARE(model.Heading(), QStringLiteral("Password for app on sql01.contoso.com"));
        QCOMPARE(model.Reason(), reason);
        QCOMPARE(model.HasReason(), !reason.isEmpty());
        QCOMPARE(model.property("heading").toString(), model.Heading());
        QCOMPARE(model.property("reason").toString(), reason);
        QCOMPARE(model.property("hasReason").toBool(), !reason.isEmpty());
        // Nothing answered yet.
        QVERIFY(!model.TakeAnswer());
    }

    void anEmptyPasswordIsNoAnswer()
    {
        PasswordViewModel model(QStringLiteral("s"), QStringLiteral("l"), std::nullopt);
        QVERIFY(!model.accept(QString(), true));
        QVERIFY(!model.Accept(SecretText(), false));
        QVERIFY(!model.TakeAnswer());
    }

    void theAnswerIsThePasswordAsTypedAndIsHandedOverOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("remember");
        QTest::newRow("plain") << QStringLiteral("Secret1!") << false;
        QTest::newRow("blanks kept, remembered") << QStringLiteral("  pass word ") << true;
        QTest::newRow("one blank") << QStringLiteral(" ") << false;
        QTest::newRow("not ASCII") << QStringLiteral("p\u00e4ss\u2022") << true;
    }

    void theAnswerIsThePasswordAsTypedAndIsHandedOverOnce()
    {
        QFETCH(QString, typed);
        QFETCH(bool, remember);
        PasswordViewModel model(QStringLiteral("s"), QStringLiteral("l"), std::nullopt);
        QVERIFY(model.accept(typed, remember));
        const std::optional<SqlPasswordAnswer> answer = model.TakeAnswer();
        QVERIFY(answer);
        QCOMPARE(answer->Password().revealQString(), typed);
        QCOMPARE(answer->Remember(), remember);
        QVERIFY(*answer == SqlPasswordAnswer(SecretText::fromQString(typed), remember));
        QVERIFY(!model.TakeAnswer());
    }
};

TARNWELL_TEST_MAIN(PasswordViewModelTest)
#include "PasswordViewModelTest.moc"
