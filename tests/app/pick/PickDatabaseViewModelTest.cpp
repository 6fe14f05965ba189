#include "PickFakes.h"

#include "shell/settings/DesktopSettings.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using namespace Tarnwell::Testing::Pick;
using Tarnwell::Testing::awaitTask;
using Tarnwell::Testing::TdsConnectionFault;
using Tarnwell::Testing::TdsTestServer;

Q_DECLARE_METATYPE(Tarnwell::Sql::SqlTarget)
Q_DECLARE_METATYPE(std::optional<Tarnwell::Sql::SqlTarget>)

class PickDatabaseViewModelTest : public QObject, private PickFixture
{
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // --- Start and setters

    void opensOnTheModelTarget_data()
    {
        QTest::addColumn<std::optional<SqlTarget>>("model");
        QTest::addColumn<bool>("azure");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("trust");

        QTest::newRow("empty list") << std::optional<SqlTarget>() << true << QString() << "windows" << QString()
                                    << false;
        QTest::newRow("sql login") << std::optional<SqlTarget>(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"),
                                                                          SqlSignIn::SqlLogin, true, QStringLiteral("sa")))
                                   << false << "sql01" << "sql" << "sa" << true;
        QTest::newRow("azure entra") << std::optional<SqlTarget>(SqlTarget(QStringLiteral("acme.database.windows.net"),
                                                                            QStringLiteral("Sales"), SqlSignIn::Entra, false))
                                     << false << "acme.database.windows.net" << "entra" << QString() << false;
        QTest::newRow("windows") << std::optional<SqlTarget>(SqlTarget(QStringLiteral("sql02\\dev"), QStringLiteral("Hr"),
                                                                        SqlSignIn::Windows, false))
                                 << false << "sql02\\dev" << "windows" << QString() << false;
        QTest::newRow("sql login on azure")
            << std::optional<SqlTarget>(SqlTarget(QStringLiteral("acme.database.windows.net"), QStringLiteral("Sales"),
                                                  SqlSignIn::SqlLogin, false, QStringLiteral("admin")))
            << false << "acme.database.windows.net" << "sql" << "admin" << false;
    }

    void opensOnTheModelTarget()
    {
        QFETCH(std::optional<SqlTarget>, model);
        QFETCH(bool, azure);
        QFETCH(QString, server);
        QFETCH(QString, signIn);
        QFETCH(QString, user);
        QFETCH(bool, trust);

        const auto pick = Make(model);
        QCOMPARE(pick->Title(), QStringLiteral("Add databases to Nightly"));
        QCOMPARE(pick->IsAzure(), azure);
        QCOMPARE(pick->ServerName(), server);
        QCOMPARE(pick->UseWindows(), signIn == QLatin1String("windows"));
        QCOMPARE(pick->UseEntra(), signIn == QLatin1String("entra"));
        QCOMPARE(pick->UseSqlLogin(), signIn == QLatin1String("sql"));
        QCOMPARE(pick->UserName(), user);
        QCOMPARE(pick->TrustServerCertificate(), trust);
        QVERIFY(pick->Password().isEmpty());
        QVERIFY(!pick->RememberPassword());
        QCOMPARE(pick->DatabaseName(), QString());
        QCOMPARE(pick->Choices().Count(), 0);
        QVERIFY(!pick->IsBusy());
        QCOMPARE(pick->Status(), std::nullopt);
        QCOMPARE(pick->Error(), std::nullopt);
        QVERIFY(!pick->IsDone());
        QVERIFY(pick->Picked().empty());
        QVERIFY(pick->CanList() && pick->CanPick() && !pick->CanListCancel() && !pick->CanPickCancel());
    }

    void needsASignedInCheck()
    {
        QVERIFY_THROWS_EXCEPTION(Tarnwell::Core::ArgumentException,
                                 Model(*m_services, QStringLiteral("t"), std::nullopt, {}, {}));
    }

    void theSignInsAreOneChoice()
    {
        const auto pick = Make();
        QSignalSpy windows(pick.get(), &Model::useWindowsChanged);
        QSignalSpy entra(pick.get(), &Model::useEntraChanged);
        QSignalSpy login(pick.get(), &Model::useSqlLoginChanged);

        pick->SetUseSqlLogin(true);
        QVERIFY(!pick->UseWindows() && !pick->UseEntra() && pick->UseSqlLogin());
        QCOMPARE(windows.count(), 1);
        QCOMPARE(entra.count(), 0);
        QCOMPARE(login.count(), 1);
        pick->SetUseEntra(true);
        QVERIFY(!pick->UseWindows() && pick->UseEntra() && !pick->UseSqlLogin());
        // Off changes nothing else: all three may be off.
        pick->SetUseEntra(false);
        QVERIFY(!pick->UseWindows() && !pick->UseEntra() && !pick->UseSqlLogin());
        // Equal values raise nothing.
        const int changes = windows.count() + entra.count() + login.count();
        pick->SetUseEntra(false);
        QCOMPARE(windows.count() + entra.count() + login.count(), changes);
        pick->SetUseWindows(true);
        QVERIFY(pick->UseWindows() && !pick->UseEntra() && !pick->UseSqlLogin());
    }

    void knowsAzureHosts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("azure");
        QTest::newRow("public") << "acme.database.windows.net" << true;
        QTest::newRow("us government") << "acme.database.usgovcloudapi.net" << true;
        QTest::newRow("china") << "acme.database.chinacloudapi.cn" << true;
        QTest::newRow("general") << "acme.database.azure.com" << true;
        QTest::newRow("tcp, port, case, blanks") << "  TCP:Acme.Database.Windows.NET,1433 " << true;
        QTest::newRow("plain host") << "sql01" << false;
        QTest::newRow("instance") << "sql01\\dev" << false;
        QTest::newRow("suffix alone inside") << "acme.database.windows.net.example.com" << false;
        QTest::newRow("blank before port") << "acme.database.windows.net ,1433" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("tcp alone") << "tcp:" << false;
    }

    void knowsAzureHosts()
    {
        QFETCH(QString, name);
        QFETCH(bool, azure);
        QCOMPARE(Model::IsAzureServer(name), azure);

        // Typed while Windows is chosen, an Azure host switches to Entra.
        const auto pick = Make();
        pick->SetServerName(name);
        QCOMPARE(pick->UseEntra(), azure);
        QCOMPARE(pick->UseWindows(), !azure);
    }

    void anAzureHostLeavesTheSqlLoginChosen()
    {
        const auto pick = Make();
        pick->SetUseSqlLogin(true);
        pick->SetServerName(QStringLiteral("acme.database.windows.net"));
        QVERIFY(pick->UseSqlLogin());
        QVERIFY(!pick->UseEntra());
    }

    void buildsServerTargets_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<bool>("trustBox");
        QTest::addColumn<SqlTarget>("expected");

        QTest::newRow("windows, trusted") << " sql01 " << "windows" << true
                                          << SqlTarget(QStringLiteral("sql01"), QStringLiteral(" Db "), SqlSignIn::Windows, true);
        QTest::newRow("azure host never windows or trusted")
            << "acme.database.windows.net" << "windows" << true
            << SqlTarget(QStringLiteral("acme.database.windows.net"), QStringLiteral(" Db "), SqlSignIn::Entra, false);
        QTest::newRow("nothing chosen is entra") << "sql01" << "none" << false
                                                 << SqlTarget(QStringLiteral("sql01"), QStringLiteral(" Db "), SqlSignIn::Entra, false);
        QTest::newRow("sql login, user trimmed")
            << "sql01" << "sql" << false
            << SqlTarget(QStringLiteral("sql01"), QStringLiteral(" Db "), SqlSignIn::SqlLogin, false, QStringLiteral("app"));
        QTest::newRow("sql login on azure")
            << "acme.database.windows.net" << "sql" << true
            << SqlTarget(QStringLiteral("acme.database.windows.net"), QStringLiteral(" Db "), SqlSignIn::SqlLogin, false,
                         QStringLiteral("app"));
    }

    void buildsServerTargets()
    {
        QFETCH(QString, server);
        QFETCH(QString, signIn);
        QFETCH(bool, trustBox);
        QFETCH(SqlTarget, expected);

        const auto pick = Make();
        pick->SetUserName(QStringLiteral(" app "));
        if (signIn == QLatin1String("sql"))
            pick->SetUseSqlLogin(true);
        if (signIn == QLatin1String("none"))
            pick->SetUseWindows(false);
        pick->SetServerName(server);
        // The boxes as they are, even against the Azure rule.
        if (signIn == QLatin1String("windows"))
            pick->SetUseWindows(true);
        pick->SetTrustServerCertificate(trustBox);
        QCOMPARE(pick->ServerTarget(QStringLiteral(" Db ")), expected);
    }

    void savedMeansTheSameDatabase()
    {
        const auto pick = Make(std::nullopt, Targets({SqlTarget(QStringLiteral(" SQL01 "), QStringLiteral("sales "),
                                                                SqlSignIn::Windows, false)}));
        QVERIFY(pick->IsSaved(SqlTarget(QStringLiteral("sql01"), QStringLiteral(" Sales"), SqlSignIn::SqlLogin, true,
                                        QStringLiteral("sa"))));
        QVERIFY(!pick->IsSaved(SqlTarget(QStringLiteral("sql02"), QStringLiteral("Sales"), SqlSignIn::Windows, false)));
        QVERIFY(!pick->IsSaved(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales2"), SqlSignIn::Windows, false)));
    }

    // --- Listing a server

    void listsTheServersNewDatabases()
    {
        const QString server = StartServer({QStringLiteral("Stock"), QStringLiteral("Sales"), QStringLiteral("Orders"),
                                            QStringLiteral("Hr"), QStringLiteral("master"), QStringLiteral("tempdb")});
        const auto pick = Make(std::nullopt, Targets({SqlTarget(QStringLiteral(" ") + server.toUpper() + QStringLiteral(" "),
                                                                QStringLiteral(" SALES"), SqlSignIn::Windows, false)}));
        UseLogin(*pick, QStringLiteral(" ") + server);
        QSignalSpy busy(pick.get(), &Model::isBusyChanged);
        QSignalSpy statuses(pick.get(), &Model::statusChanged);
        QSignalSpy canList(pick.get(), &Model::canListChanged);

        awaitTask(pick->ListCommandAsync());

        QCOMPARE(Labels(pick->Choices()), (QStringList{QStringLiteral("Hr"), QStringLiteral("Orders"), QStringLiteral("Stock")}));
        QCOMPARE(pick->Status(), QStringLiteral("Found 3. Tick the ones to add."));
        QCOMPARE(pick->Error(), std::nullopt);
        QCOMPARE(busy.count(), 2);
        QVERIFY(!pick->IsBusy());
        QCOMPARE(canList.count(), 2);
        QVERIFY(pick->CanList());
        // The progress line came first.
        QCOMPARE(statuses.count(), 2);

        const SqlTarget listing(server, QStringLiteral("master"), SqlSignIn::SqlLogin, true, QStringLiteral("app"));
        for (const DatabaseChoiceViewModel *choice : pick->Choices().Items()) {
            QCOMPARE(choice->Target(), SqlTarget(server, choice->Label(), SqlSignIn::SqlLogin, true, QStringLiteral("app")));
            QCOMPARE(choice->Detail(), FanwickServices::Describe(listing));
            QVERIFY(!choice->IsTicked());
        }
        QCOMPARE(pick->Choices().At(0)->Detail(), server + QStringLiteral(", SQL login app, trusts its certificate"));
        // The typed password was kept for the program's run, not in the secure store.
        QCOMPARE(m_passwords->Get(server, QStringLiteral("APP"))->revealQString(), QStringLiteral("Pa55"));
        QVERIFY(!m_store->Has(SqlPasswords::Key(server, QStringLiteral("app"))));
        QCOMPARE(m_server->logins().last().database, QStringLiteral("master"));
        QCOMPARE(m_account->m_calls.load(), 0);

        // The next listing starts from an empty list.
        m_server->setDatabases({QStringLiteral("Zeta"), QStringLiteral("master")});
        QSignalSpy count(&pick->Choices(), &DatabaseChoiceList::countChanged);
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(Labels(pick->Choices()), QStringList{QStringLiteral("Zeta")});
        QCOMPARE(count.count(), 2);
        QCOMPARE(pick->Status(), QStringLiteral("Found 1. Tick the ones to add."));
    }

    void aListingOfSavedDatabasesFindsNone()
    {
        const QString server = StartServer({QStringLiteral("Sales")});
        const auto pick = Make(std::nullopt, Targets({SqlTarget(server, QStringLiteral("sales"), SqlSignIn::Entra, false)}));
        UseLogin(*pick, server);
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(pick->Choices().Count(), 0);
        QCOMPARE(pick->Status(), Text(Model::NoneFoundText));
        QCOMPARE(pick->Error(), std::nullopt);
    }

    void listingStopsAtMissingInput_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("error");
        QTest::newRow("no server") << "  " << "app" << Text(Model::TypeServerText);
        QTest::newRow("no login") << "sql01" << " " << Text(Model::TypeLoginText);
        QTest::newRow("no password known") << "sql01" << "app" << Text(Model::TypePasswordText);
    }

    void listingStopsAtMissingInput()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, error);
        const auto pick = Make();
        pick->SetIsAzure(false);
        pick->SetServerName(server);
        pick->SetUseSqlLogin(true);
        pick->SetUserName(user);
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(pick->Error(), error);
        QCOMPARE(pick->Status(), std::nullopt);
        QVERIFY(!pick->IsBusy());
        QVERIFY(m_made->empty());
    }

    void aKnownPasswordNeedsNoTyping_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::newRow("in memory") << false;
        QTest::newRow("in the secure store") << true;
    }

    void aKnownPasswordNeedsNoTyping()
    {
        QFETCH(bool, inStore);
        const QString server = StartServer({QStringLiteral("Sales")});
        if (inStore)
            m_store->Put(SqlPasswords::Key(server, QStringLiteral("app")), QStringLiteral("Pa55"));
        else
            m_passwords->Set(QStringLiteral(" ") + server, QStringLiteral("APP"), SecretText("Pa55"), false);
        const auto pick = Make();
        UseLogin(*pick, server, QString());
        awaitTask(pick->ListCommandAsync());
        QVERIFY2(!pick->Error(), qPrintable(pick->ErrorText()));
        QCOMPARE(Labels(pick->Choices()), QStringList{QStringLiteral("Sales")});
    }

    void aFailedListingSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("tail");
        QTest::newRow("refused password") << "wrong" << true << Text(Model::TypeNameAdvice);
        QTest::newRow("untrusted certificate") << "Pa55" << false << Text(Model::CertificateAdvice);
    }

    void aFailedListingSaysWhatToDo()
    {
        QFETCH(QString, password);
        QFETCH(bool, trust);
        QFETCH(QString, tail);
        const QString server = StartServer({QStringLiteral("Sales")});
        const auto pick = Make();
        UseLogin(*pick, server, password, trust);
        awaitTask(pick->ListCommandAsync());
        QVERIFY2(pick->Error() && pick->Error()->endsWith(tail), qPrintable(pick->ErrorText()));
        QVERIFY(pick->Error()->size() > tail.size());
        QCOMPARE(pick->Status(), std::nullopt);
        QVERIFY(!pick->IsBusy());
        QCOMPARE(pick->Choices().Count(), 0);
        if (password == QLatin1String("wrong"))
            QCOMPARE(pick->ErrorText(), QStringLiteral("SQL Server refused the password for app on %1. Enter it again.").arg(server) + tail);
    }

    void theSecureStoresProblemIsAStatus()
    {
        const QString server = StartServer({QStringLiteral("Sales"), QStringLiteral("Stock")});
        m_store->SetUnreachable(true);
        const auto pick = Make();
        UseLogin(*pick, server);
        pick->SetRememberPassword(true);
        QSignalSpy statuses(pick.get(), &Model::statusChanged);
        awaitTask(pick->ListCommandAsync());
        // Shown first, then replaced by the listing's lines; the password stays in memory.
        QCOMPARE(statuses.count(), 3);
        QCOMPARE(pick->Status(), QStringLiteral("Found 2. Tick the ones to add."));
        QCOMPARE(m_passwords->Get(server, QStringLiteral("app"))->revealQString(), QStringLiteral("Pa55"));

        // With two databases picked nothing replaces it.
        pick->TickAll();
        awaitTask(pick->PickCommandAsync());
        QVERIFY(pick->IsDone());
        QCOMPARE(pick->Status(), SqlPasswords::CannotRememberMessage());
    }

    // --- Listing Azure

    void listsAzureDatabases()
    {
        Tarnwell::Desktop::Settings::DesktopSettings settings = m_settings->Current();
        settings.TenantId = QStringLiteral("contoso");
        m_settings->Save(settings);
        m_azure->m_databases = {
            Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Sales"), QStringLiteral("Prod"),
                  QStringLiteral("rg1"), QStringLiteral("S0")),
            Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Stock"), QString(), QStringLiteral("rg1"),
                  QString()),
            Azure(QStringLiteral("b.database.windows.net"), QStringLiteral("Hr"), QStringLiteral("Dev"),
                  QStringLiteral("rg2"), QStringLiteral("GP_S_Gen5_1")),
        };
        const auto pick = Make(std::nullopt, Targets({SqlTarget(QStringLiteral("A.database.windows.net"),
                                                                QStringLiteral("SALES"), SqlSignIn::SqlLogin, false,
                                                                QStringLiteral("sa"))}));
        // The server part does not matter here.
        pick->SetUseSqlLogin(true);
        pick->SetTrustServerCertificate(true);
        awaitTask(pick->ListCommandAsync());

        QCOMPARE(Labels(pick->Choices()), (QStringList{QStringLiteral("Stock"), QStringLiteral("Hr")}));
        QCOMPARE(pick->Choices().At(0)->Target(),
                 SqlTarget(QStringLiteral("a.database.windows.net"), QStringLiteral("Stock"), SqlSignIn::Entra, false));
        QCOMPARE(pick->Choices().At(0)->Detail(), QStringLiteral("a.database.windows.net, , rg1, "));
        QCOMPARE(pick->Choices().At(1)->Detail(), QStringLiteral("b.database.windows.net, Dev, rg2, GP_S_Gen5_1"));
        QCOMPARE(pick->Status(), QStringLiteral("Found 2. Tick the ones to add."));
        QCOMPARE(m_azure->m_tenants, (std::vector<std::optional<QString>>{QStringLiteral("contoso")}));
        QCOMPARE(m_account->m_calls.load(), 1);
        QCOMPARE(m_made->size(), std::size_t(1));
    }

    void azureNeedsASignedInAccount()
    {
        m_signedIn = false;
        const auto pick = Make();
        QSignalSpy busy(pick.get(), &Model::isBusyChanged);
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(pick->Error(), Text(Model::SignInFirstText));
        QCOMPARE(busy.count(), 0);
        QVERIFY(m_made->empty());
        QVERIFY(m_azure->m_tenants.empty());
    }

    void aFailedAzureListingHasNoTail()
    {
        m_azure->m_failure = std::make_exception_ptr(
            Tarnwell::Core::InvalidOperationException(QStringLiteral("The subscription is disabled.")));
        const auto pick = Make();
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(pick->Error(), QStringLiteral("The subscription is disabled."));
        QCOMPARE(pick->Status(), std::nullopt);
        QVERIFY(!pick->IsBusy());
    }

    void ticksAllOrNone()
    {
        const auto pick = Make();
        pick->TickAll();
        QCOMPARE(pick->Choices().Count(), 0);

        m_azure->m_databases = {Azure(QStringLiteral("a"), QStringLiteral("One"), {}, {}, {}),
                                Azure(QStringLiteral("a"), QStringLiteral("Two"), {}, {}, {}),
                                Azure(QStringLiteral("a"), QStringLiteral("Three"), {}, {}, {})};
        awaitTask(pick->ListCommandAsync());
        const QList<DatabaseChoiceViewModel *> choices = pick->Choices().Items();
        QCOMPARE(choices.size(), 3);
        choices[1]->SetIsTicked(true);
        pick->tickAllCommand();
        for (const DatabaseChoiceViewModel *choice : choices)
            QVERIFY(choice->IsTicked());
        pick->TickAll();
        for (const DatabaseChoiceViewModel *choice : choices)
            QVERIFY(!choice->IsTicked());
    }

    // --- Picking

    void oneDatabaseIsTestedBeforeItIsAdded_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("ticked") << false;
        QTest::newRow("typed") << true;
    }

    void oneDatabaseIsTestedBeforeItIsAdded()
    {
        QFETCH(bool, typed);
        const QString server = StartServer({QStringLiteral("Orders"), QStringLiteral("Sales")});
        const auto pick = Make();
        UseLogin(*pick, server);
        if (typed) {
            pick->SetDatabaseName(QStringLiteral(" Orders "));
        } else {
            awaitTask(pick->ListCommandAsync());
            pick->Choices().At(0)->SetIsTicked(true);
        }
        SharedList<SqlTarget> pickedWhenDone;
        connect(pick.get(), &Model::isDoneChanged, this, [&] { pickedWhenDone = pick->Picked(); });
        QSignalSpy statuses(pick.get(), &Model::statusChanged);
        m_server->clearRecords();

        awaitTask(pick->PickCommandAsync());

        const SqlTarget orders(server, QStringLiteral("Orders"), SqlSignIn::SqlLogin, true, QStringLiteral("app"));
        QVERIFY(pick->IsDone());
        QCOMPARE(pick->Picked().items(), std::vector<SqlTarget>{orders});
        QCOMPARE(pickedWhenDone.items(), std::vector<SqlTarget>{orders});
        QCOMPARE(TestQueries().size(), 1);
        QCOMPARE(m_server->logins().last().database, QStringLiteral("Orders"));
        QVERIFY(m_dialogs->m_questions.empty());
        QVERIFY(pick->Password().isEmpty());
        QCOMPARE(pick->Error(), std::nullopt);
        QCOMPARE(pick->Status(), std::nullopt);
        QVERIFY(!pick->IsBusy());
        QVERIFY(statuses.count() >= 2);
        QVERIFY(pick->CanPick());

        // Done once: a second pick yields nothing new.
        pick->SetDatabaseName(QStringLiteral("Sales"));
        awaitTask(pick->PickCommandAsync());
        QCOMPARE(pick->Picked().items(), std::vector<SqlTarget>{orders});
    }

    void severalDatabasesAreNotTested()
    {
        const QString server = StartServer({QStringLiteral("Orders"), QStringLiteral("Sales"), QStringLiteral("Stock")});
        const auto pick = Make();
        UseLogin(*pick, server);
        awaitTask(pick->ListCommandAsync());
        pick->Choices().At(2)->SetIsTicked(true);
        pick->Choices().At(0)->SetIsTicked(true);
        pick->SetDatabaseName(QStringLiteral("  Typed  "));
        m_server->clearRecords();
        awaitTask(pick->PickCommandAsync());

        QVERIFY(pick->IsDone());
        const auto target = [&](const QString &database) {
            return SqlTarget(server, database, SqlSignIn::SqlLogin, true, QStringLiteral("app"));
        };
        // In list order, the typed one last and not checked against the list.
        QCOMPARE(pick->Picked().items(),
                 (std::vector<SqlTarget>{target(QStringLiteral("Orders")), target(QStringLiteral("Stock")),
                                         target(QStringLiteral("Typed"))}));
        QVERIFY(m_server->logins().isEmpty());
        QVERIFY(TestQueries().isEmpty());
    }

    void pickingStopsAtMissingInput_data()
    {
        QTest::addColumn<bool>("azure");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("error");
        QTest::newRow("azure ignores a typed name") << true << "sql01" << "Sales" << false << Text(Model::TickAzureText);
        QTest::newRow("server, nothing") << false << "sql01" << "" << false << Text(Model::TickServerText);
        QTest::newRow("a typed name without a server") << false << " " << "Sales" << false << Text(Model::TickServerText);
        QTest::newRow("no password") << false << "sql01" << "Sales" << true << Text(Model::TypePasswordText);
    }

    void pickingStopsAtMissingInput()
    {
        QFETCH(bool, azure);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(bool, login);
        QFETCH(QString, error);
        const auto pick = Make();
        pick->SetServerName(server);
        pick->SetDatabaseName(database);
        pick->SetIsAzure(azure);
        if (login) {
            pick->SetUseSqlLogin(true);
            pick->SetUserName(QStringLiteral("app"));
        }
        awaitTask(pick->PickCommandAsync());
        QCOMPARE(pick->Error(), error);
        QVERIFY(!pick->IsDone());
        QVERIFY(pick->Picked().empty());
        QVERIFY(m_made->empty());
    }

    void tickedLoginsNeedAServerToFileThePasswordUnder()
    {
        const QString server = StartServer({QStringLiteral("Orders"), QStringLiteral("Sales")});
        const auto pick = Make();
        UseLogin(*pick, server);
        awaitTask(pick->ListCommandAsync());
        pick->TickAll();
        pick->SetServerName(QString());
        awaitTask(pick->PickCommandAsync());
        QCOMPARE(pick->Error(), Text(Model::TypeServerText));
        QVERIFY(!pick->IsDone());
    }

    void aFailedTestAsksWhetherToUseItAnyway_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void aFailedTestAsksWhetherToUseItAnyway()
    {
        QFETCH(bool, answer);
        const QString server = StartServer({QStringLiteral("orders")});
        const auto pick = Make();
        // The loopback server's certificate is its own.
        UseLogin(*pick, server, QStringLiteral("Pa55"), false);
        pick->SetDatabaseName(QStringLiteral("orders"));
        m_dialogs->m_answers.push_back(answer);
        awaitTask(pick->PickCommandAsync());

        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QCOMPARE(m_dialogs->m_questions[0].Text,
                 QStringLiteral("Tarnwell could not reach orders on %1. Use it anyway?").arg(server));
        const QString detail = m_dialogs->m_questions[0].Detail;
        QVERIFY2(detail.endsWith(Text(Model::CertificateAdvice)), qPrintable(detail));
        QVERIFY(detail.size() > Text(Model::CertificateAdvice).size());
        QVERIFY(!pick->IsBusy());
        QCOMPARE(pick->Status(), std::nullopt);
        QCOMPARE(pick->IsDone(), answer);
        if (answer) {
            QCOMPARE(pick->Error(), std::nullopt);
            QCOMPARE(pick->Picked().size(), std::size_t(1));
        } else {
            QCOMPARE(pick->Error(), detail);
            QVERIFY(pick->Picked().empty());
            QCOMPARE(pick->PasswordText(), QStringLiteral("Pa55"));
        }
    }

    void anAzureDatabaseIsTestedWithTheAccount()
    {
        m_azure->m_databases = {Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Sales"), {}, {}, {})};
        const auto pick = Make();
        awaitTask(pick->ListCommandAsync());
        pick->Choices().At(0)->SetIsTicked(true);
        awaitTask(pick->PickCommandAsync());
        QVERIFY(pick->IsDone());
        QCOMPARE(m_azure->m_tested.size(), std::size_t(1));
        QCOMPARE(m_azure->m_tested[0].SignIn(), SqlSignIn::Entra);
        QCOMPARE(m_made->size(), std::size_t(2));
        QVERIFY(m_made->back());
    }

    void aCancellationThatIsNotOursFailsTheTest()
    {
        // Such as a time-out inside the client: never a passed test.
        m_azure->m_databases = {Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Sales"), {}, {}, {})};
        m_azure->m_testFailure = std::make_exception_ptr(
            Tarnwell::Core::OperationCanceledException(QStringLiteral("The connection timed out.")));
        const auto pick = Make();
        awaitTask(pick->ListCommandAsync());
        pick->Choices().At(0)->SetIsTicked(true);
        awaitTask(pick->PickCommandAsync());
        QVERIFY(!pick->IsDone());
        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QCOMPARE(m_dialogs->m_questions[0].Detail, QStringLiteral("The connection timed out."));
        QCOMPARE(pick->Error(), QStringLiteral("The connection timed out."));
    }

    // --- Cancellation

    void cancellingAListingEndsIt()
    {
        const QString server = StartServer({QStringLiteral("Sales")});
        m_server->setConnectionFault(TdsConnectionFault::SilentOnLogin);
        const auto pick = Make();
        UseLogin(*pick, server);
        QCoro::Task<void> listing = pick->ListCommandAsync();
        QTRY_VERIFY(m_server->connectionCount() > 0);
        QVERIFY(pick->IsBusy());
        QVERIFY(!pick->CanList());
        QVERIFY(pick->CanListCancel());
        // A second listing cannot start meanwhile.
        awaitTask(pick->ListCommandAsync());
        QCOMPARE(m_made->size(), std::size_t(1));

        pick->pickCancelCommand();
        QVERIFY(pick->IsBusy());
        pick->listCancelCommand();
        awaitTask(std::move(listing), 10000);
        QVERIFY(!pick->IsBusy());
        QCOMPARE(pick->Status(), std::nullopt);
        QCOMPARE(pick->Choices().Count(), 0);
        QVERIFY(pick->CanList());
        QVERIFY(!pick->CanListCancel());
        QVERIFY(m_dialogs->m_questions.empty());
        // Cancelling with nothing running does nothing.
        pick->listCancelCommand();
        pick->pickCancelCommand();
    }

    void cancellingATestEndsThePickQuietly()
    {
        const QString server = StartServer({QStringLiteral("Sales")});
        m_server->setConnectionFault(TdsConnectionFault::SilentOnLogin);
        const auto pick = Make();
        UseLogin(*pick, server);
        pick->SetDatabaseName(QStringLiteral("Sales"));
        QCoro::Task<void> picking = pick->PickCommandAsync();
        QTRY_VERIFY(m_server->connectionCount() > 0);
        QVERIFY(pick->IsBusy());
        QVERIFY(pick->CanPickCancel());
        QCOMPARE(pick->Status(), QStringLiteral("Testing Sales on %1...").arg(server));

        pick->pickCancelCommand();
        awaitTask(std::move(picking), 10000);
        QVERIFY(!pick->IsDone());
        QVERIFY(pick->Picked().empty());
        QCOMPARE(pick->Error(), std::nullopt);
        QCOMPARE(pick->Status(), std::nullopt);
        QVERIFY(!pick->IsBusy());
        QVERIFY(m_dialogs->m_questions.empty());
        QVERIFY(pick->CanPick());
    }

    void workOutlivesADroppedViewModel_data()
    {
        QTest::addColumn<bool>("listing");
        QTest::newRow("listing") << true;
        QTest::newRow("test") << false;
    }

    void workOutlivesADroppedViewModel()
    {
        QFETCH(bool, listing);
        const QString server = StartServer({QStringLiteral("Sales")});
        m_server->setConnectionFault(TdsConnectionFault::SilentOnLogin);
        auto pick = Make();
        UseLogin(*pick, server);
        pick->SetDatabaseName(QStringLiteral("Sales"));
        QCoro::Task<void> work = listing ? pick->ListCommandAsync() : pick->PickCommandAsync();
        QTRY_VERIFY(m_server->connectionCount() > 0);
        pick.reset();
        awaitTask(std::move(work), 10000);
        QVERIFY(m_dialogs->m_questions.empty());
    }
};

TARNWELL_TEST_MAIN(PickDatabaseViewModelTest)
#include "PickDatabaseViewModelTest.moc"
