#include "sql/SqlTarget.h"
#include "support/TestMain.h"

#include <QHash>
#include <QList>

#include <type_traits>
#include <unordered_set>

using namespace Tarnwell::Sql;

namespace {

SqlTarget sample()
{
    return SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::SqlLogin, false,
                     QStringLiteral("app"));
}

}

Q_DECLARE_METATYPE(SqlTarget)

class SqlTargetTest : public QObject
{
    Q_OBJECT

private slots:
    void signInKindsKeepTheirNumbersAndNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("entra") << int(SqlSignIn::Entra) << 0 << QStringLiteral("Entra");
        QTest::newRow("windows") << int(SqlSignIn::Windows) << 1 << QStringLiteral("Windows");
        QTest::newRow("sql login") << int(SqlSignIn::SqlLogin) << 2 << QStringLiteral("SqlLogin");
        QTest::newRow("unknown") << 7 << 7 << QStringLiteral("7");
    }

    void signInKindsKeepTheirNumbersAndNames()
    {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QString, name);
        QCOMPARE(kind, number);
        QCOMPARE(ToString(static_cast<SqlSignIn>(kind)), name);
    }

    void keepsItsMembersAsGiven()
    {
        const SqlTarget target(QStringLiteral(" sql01\\DEV "), QStringLiteral(" Sales "), SqlSignIn::Windows, true);
        QCOMPARE(target.Server(), QStringLiteral(" sql01\\DEV "));
        QCOMPARE(target.Database(), QStringLiteral(" Sales "));
        QCOMPARE(target.SignIn(), SqlSignIn::Windows);
        QVERIFY(target.TrustServerCertificate());
        QVERIFY(!target.UserName().has_value());
    }

    void equalityIsMemberByMember_data()
    {
        QTest::addColumn<SqlTarget>("other");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same members") << sample() << true;
        QTest::newRow("server case") << SqlTarget(QStringLiteral("SQL01"), QStringLiteral("Sales"), SqlSignIn::SqlLogin,
                                                  false, QStringLiteral("app"))
                                     << false;
        QTest::newRow("server blanks") << SqlTarget(QStringLiteral("sql01 "), QStringLiteral("Sales"),
                                                    SqlSignIn::SqlLogin, false, QStringLiteral("app"))
                                       << false;
        QTest::newRow("database") << SqlTarget(QStringLiteral("sql01"), QStringLiteral("sales"), SqlSignIn::SqlLogin,
                                               false, QStringLiteral("app"))
                                  << false;
        QTest::newRow("sign-in") << SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::Entra, false,
                                              QStringLiteral("app"))
                                 << false;
        QTest::newRow("trust") << SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::SqlLogin, true,
                                            QStringLiteral("app"))
                               << false;
        QTest::newRow("user case") << SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::SqlLogin,
                                                false, QStringLiteral("App"))
                                   << false;
        QTest::newRow("user absent") << SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::SqlLogin,
                                                  false, std::nullopt)
                                     << false;
    }

    void equalityIsMemberByMember()
    {
        QFETCH(SqlTarget, other);
        QFETCH(bool, equal);
        QCOMPARE(sample() == other, equal);
        QCOMPARE(other == sample(), equal);
        QCOMPARE(sample() != other, !equal);
        if (equal) {
            QCOMPARE(qHash(sample()), qHash(other));
            QCOMPARE(std::hash<SqlTarget>()(sample()), std::hash<SqlTarget>()(other));
        }
    }

    void absentUserNameDiffersFromEmptyOne()
    {
        const SqlTarget absent(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::SqlLogin, false, std::nullopt);
        const SqlTarget empty(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::SqlLogin, false, QString());
        const SqlTarget alsoAbsent(QStringLiteral("s"), QStringLiteral("d"), SqlSignIn::SqlLogin, false);
        QVERIFY(absent != empty);
        QVERIFY(absent == alsoAbsent);
        // Both hash tables below would merge the two if their hashes ignored the difference.
        QVERIFY(qHash(absent) != qHash(empty));
        std::unordered_set<SqlTarget> targets{absent, empty, alsoAbsent};
        QCOMPARE(targets.size(), std::size_t(2));
    }

    void listsFindAndRemoveTargetsByValue()
    {
        QList<SqlTarget> list{sample(), SqlTarget(QStringLiteral("sql02"), QStringLiteral("Sales"), SqlSignIn::Entra, false)};
        QCOMPARE(list.indexOf(sample()), 0);
        QVERIFY(list.removeOne(sample()));
        QCOMPARE(list.size(), 1);
        QHash<SqlTarget, int> byTarget;
        byTarget.insert(sample(), 1);
        QCOMPARE(byTarget.value(sample()), 1);
    }

    void copyWithOneMemberReplacedComesFromTheConstructor()
    {
        const SqlTarget target = sample();
        const SqlTarget master(target.Server(), QStringLiteral("master"), target.SignIn(),
                               target.TrustServerCertificate(), target.UserName());
        QCOMPARE(master.Database(), QStringLiteral("master"));
        QVERIFY(master != target);
        QCOMPARE(master.UserName(), target.UserName());
    }

    void textFormNamesEveryMemberInOrder_data()
    {
        QTest::addColumn<SqlTarget>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("sql login") << sample()
                                   << QStringLiteral("SqlTarget { Server = sql01, Database = Sales, SignIn = SqlLogin, "
                                                     "TrustServerCertificate = False, UserName = app }");
        QTest::newRow("entra, trusted, no user")
            << SqlTarget(QStringLiteral("x.database.windows.net"), QStringLiteral("db"), SqlSignIn::Entra, true)
            << QStringLiteral("SqlTarget { Server = x.database.windows.net, Database = db, SignIn = Entra, "
                              "TrustServerCertificate = True, UserName =  }");
    }

    void textFormNamesEveryMemberInOrder()
    {
        QFETCH(SqlTarget, target);
        QFETCH(QString, text);
        QCOMPARE(target.ToString(), text);
    }

    void holdsNoPassword()
    {
        // The record has exactly its five members: nothing could carry a password.
        static_assert(!std::is_default_constructible_v<SqlTarget>);
        static_assert(std::is_constructible_v<SqlTarget, QString, QString, SqlSignIn, bool, std::optional<QString>>);
        static_assert(!std::is_constructible_v<SqlTarget, QString, QString, SqlSignIn, bool, std::optional<QString>,
                                               QString>);
        QVERIFY(sizeof(SqlTarget) <= 2 * sizeof(QString) + sizeof(std::optional<QString>) + 2 * sizeof(int));
    }
};

TARNWELL_TEST_MAIN(SqlTargetTest)
#include "SqlTargetTest.moc"
