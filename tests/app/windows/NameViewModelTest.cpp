#include "app/windows/NameViewModel.h"
#include "support/TestMain.h"

#include <QSignalSpy>

#include <optional>

using Tarnwell::Fanwick::Desktop::ViewModels::NameViewModel;

class NameViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheGivenTitleAndText()
    {
        NameViewModel model(QStringLiteral("Rename Shops"), QStringLiteral("Shops"), {});
        QCOMPARE(model.Title(), QStringLiteral("Rename Shops"));
        QCOMPARE(model.InitialText(), QStringLiteral("Shops"));
        QVERIFY(!model.HasProblem());
        QCOMPARE(model.ProblemText(), QString());
        QVERIFY(!model.Name());

        // QML reads the same through properties.
        QCOMPARE(model.property("title").toString(), QStringLiteral("Rename Shops"));
        QCOMPARE(model.property("initialText").toString(), QStringLiteral("Shops"));
        QCOMPARE(model.property("hasProblem").toBool(), false);
    }

    void theParameterlessFormTakesEveryNameUnderItsOwnTitle()
    {
        NameViewModel model;
        QCOMPARE(model.Title(), QStringLiteral("List name"));
        QCOMPARE(model.InitialText(), QString());
        QVERIFY(model.Accept(QStringLiteral("   ")));
        QCOMPARE(model.Name(), std::optional<QString>(QString()));
    }

    void acceptTrimsTheNameAndGivesTheValidatorTheTrimmedOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks around") << QStringLiteral("  Every shop \t") << QStringLiteral("Every shop");
        QTest::newRow("as is") << QStringLiteral("Shops") << QStringLiteral("Shops");
        QTest::newRow("inner blanks kept") << QStringLiteral(" a  b ") << QStringLiteral("a  b");
        QTest::newRow("empty") << QString() << QString();
    }

    void acceptTrimsTheNameAndGivesTheValidatorTheTrimmedOne()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QStringList judged;
        NameViewModel model(QStringLiteral("New list"), QString(), [&judged](const QString &name) {
            judged.append(name);
            return std::optional<QString>();
        });
        QVERIFY(model.Accept(typed));
        QCOMPARE(judged, QStringList{expected});
        QCOMPARE(model.Name(), std::optional<QString>(expected));
        QVERIFY(!model.HasProblem());
    }

    void aRefusedNameShowsTheValidatorsTextUntilOneIsTaken()
    {
        NameViewModel model(QStringLiteral("New list"), QString(), [](const QString &name) -> std::optional<QString> {
            if (name.isEmpty())
                return QStringLiteral("Type a name for the list.");
            if (name.compare(QStringLiteral("shops"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("A list named Shops exists already.");
            return std::nullopt;
        });
        QSignalSpy changed(&model, &NameViewModel::problemChanged);

        QVERIFY(!model.Accept(QStringLiteral("  ")));
        QCOMPARE(model.ProblemText(), QStringLiteral("Type a name for the list."));
        QVERIFY(model.HasProblem());
        QVERIFY(!model.Name());
        QCOMPARE(changed.count(), 1);

        // The same refusal again changes nothing on screen.
        QVERIFY(!model.accept(QString()));
        QCOMPARE(changed.count(), 1);

        QVERIFY(!model.Accept(QStringLiteral(" SHOPS ")));
        QCOMPARE(model.property("problem").toString(), QStringLiteral("A list named Shops exists already."));
        QCOMPARE(changed.count(), 2);

        QVERIFY(model.accept(QStringLiteral(" Warehouses ")));
        QCOMPARE(model.Name(), std::optional<QString>(QStringLiteral("Warehouses")));
    }

    void anEmptyValidatorTakesEveryName()
    {
        NameViewModel model(QStringLiteral("New list"), QStringLiteral("x"), {});
        QVERIFY(model.Accept(QStringLiteral(" y ")));
        QCOMPARE(model.Name(), std::optional<QString>(QStringLiteral("y")));
    }
};

TARNWELL_TEST_MAIN(NameViewModelTest)
#include "NameViewModelTest.moc"
