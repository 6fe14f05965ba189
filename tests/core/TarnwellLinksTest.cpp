#include "TarnwellConfig.h"
#include "core/TarnwellLinks.h"
#include "support/TestMain.h"

using Tarnwell::Core::TarnwellLinks;

namespace {
QString help() { return QString::fromUtf8(Tarnwell::Config::HelpUrl); }
QString mailto() { return QStringLiteral("mailto:") + QString::fromUtf8(Tarnwell::Config::SupportMail); }
}

class TarnwellLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void helpAddsTheTrimmedTopic()
    {
        QVERIFY(help().startsWith(QStringLiteral("https://")) && help().endsWith(QStringLiteral("/help/")));
        QCOMPARE(TarnwellLinks::Help(QStringLiteral("  fanwick \t")), help() + QStringLiteral("fanwick"));
        QCOMPARE(TarnwellLinks::Help(QStringLiteral("fanwick/run options")), help() + QStringLiteral("fanwick/run options"));
    }

    void supportMail_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("query");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("blanks") << QStringLiteral(" \t ") << QString();
        QTest::newRow("blanks inside") << QStringLiteral(" Tarnwell SQL Fanwick 1.0 ") << QStringLiteral("?subject=Tarnwell%20SQL%20Fanwick%201.0");
        QTest::newRow("ampersand") << QStringLiteral("Q&A") << QStringLiteral("?subject=Q%26A");
        QTest::newRow("reserved and unreserved") << QStringLiteral("a=b?c#d/e~f-g_h.i") << QStringLiteral("?subject=a%3Db%3Fc%23d%2Fe~f-g_h.i");
        QTest::newRow("non-ascii") << QStringLiteral("\u00dcber \u5de5") << QStringLiteral("?subject=%C3%9Cber%20%E5%B7%A5");
    }

    void supportMail()
    {
        QFETCH(QString, subject);
        QFETCH(QString, query);
        QCOMPARE(TarnwellLinks::SupportMail(subject), mailto() + query);
    }
};

TARNWELL_TEST_MAIN(TarnwellLinksTest)
#include "TarnwellLinksTest.moc"
