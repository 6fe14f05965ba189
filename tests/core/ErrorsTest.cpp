#include "core/Errors.h"
#include "core/SecretText.h"
#include "support/TestMain.h"

using namespace Tarnwell::Core;

class ErrorsTest : public QObject
{
    Q_OBJECT

private slots:
    void typeNamesFollowTheHierarchy_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("isIo");
        auto row = [](const char *name, const Exception &error, bool io) {
            QTest::newRow(name) << error.typeName() << io;
        };
        row("io", IOException(QStringLiteral("x")), true);
        row("file not found", FileNotFoundException(QStringLiteral("x")), true);
        row("access", AccessDeniedException(QStringLiteral("x")), false);
        row("cancelled", OperationCanceledException(QStringLiteral("x")), false);
    }

    void typeNamesFollowTheHierarchy()
    {
        QFETCH(QString, typeName);
        QVERIFY(typeName.startsWith(QStringLiteral("Tarnwell::Core::")));
    }

    void fileNotFoundIsCaughtAsIo()
    {
        try {
            throw FileNotFoundException(QStringLiteral("missing"));
        } catch (const IOException &e) {
            QCOMPARE(e.message(), QStringLiteral("missing"));
            QCOMPARE(e.typeName(), QStringLiteral("Tarnwell::Core::FileNotFoundException"));
            return;
        }
        QFAIL("not caught as an I/O error");
    }

    void argumentErrorNamesItsParameter()
    {
        ArgumentException e(QStringLiteral("Value is empty."), QStringLiteral("server"));
        QCOMPARE(e.paramName(), QStringLiteral("server"));
        QCOMPARE(e.message(), QStringLiteral("Value is empty. (Parameter 'server')"));
    }

    void innerExceptionIsKept()
    {
        std::exception_ptr inner;
        try {
            throw TimeoutException(QStringLiteral("slow"));
        } catch (...) {
            inner = std::current_exception();
        }
        InvalidOperationException outer(QStringLiteral("outer"), inner);
        QCOMPARE(messageOf(outer.inner()), QStringLiteral("slow"));
        QVERIFY(!outer.stackTrace().isEmpty());
    }

    void messageOfStandardExceptions()
    {
        std::runtime_error e("plain");
        QCOMPARE(messageOf(e), QStringLiteral("plain"));
        QVERIFY(typeNameOf(e).contains(QStringLiteral("runtime_error")));
    }

    void secretTextCopiesMovesAndCompares()
    {
        SecretText a = SecretText::fromQString(QStringLiteral("pässword"));
        SecretText b = a;
        QVERIFY(a == b);
        SecretText c = std::move(b);
        QVERIFY(b.isEmpty());
        QCOMPARE(c.revealQString(), QStringLiteral("pässword"));
        QVERIFY(!(c == SecretText("other")));
    }
};

TARNWELL_TEST_MAIN(ErrorsTest)
#include "ErrorsTest.moc"
