#pragma once

// The services an add-databases view model runs on, with stand-ins where a test must
// not reach the outside: an in-memory secure store, a Yes/No window that answers as
// queued, an account that hands out a credential, and an Azure listing without Azure.
// SQL Server work goes to real SQL services (tests point them at a loopback server).

#include "app/lists/ListStore.h"
#include "app/pick/DatabaseChoiceList.h"
#include "app/pick/DatabaseChoiceViewModel.h"
#include "app/pick/PickDatabaseViewModel.h"
#include "app/services/FanwickServices.h"
#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "support/fakes/FakeAccount.h"
#include "support/fakes/FakeDialogs.h"
#include "sql/SqlPasswords.h"
#include "support/tds/TdsTestServer.h"
#include "support/app/AppStores.h"
#include "support/fakes/MemorySecretStore.h"

#include <QCoroTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnwell::Testing::Pick {

// The shared in-memory secure store, under the name these tests use.
using MemoryStore = MemorySecretStore;
using Tarnwell::Testing::FakeAccount;
using Tarnwell::Testing::FakeDialogs;

using Tarnwell::Core::SecretText;
using Tarnwell::Fanwick::SharedList;
using Tarnwell::Fanwick::Desktop::Lists::ListStore;
using Tarnwell::Fanwick::Desktop::Services::FanwickServices;
using Tarnwell::Fanwick::Desktop::Services::ICredentialSource;
using Tarnwell::Fanwick::Desktop::Services::IFanwickWindows;
using Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer;
using Tarnwell::Fanwick::Desktop::ViewModels::DatabaseChoiceList;
using Tarnwell::Fanwick::Desktop::ViewModels::DatabaseChoiceViewModel;
using Tarnwell::Fanwick::Desktop::ViewModels::PickDatabaseViewModel;
using Tarnwell::Sql::SqlDatabaseInfo;
using Tarnwell::Sql::SqlPasswords;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;
using Tarnwell::Testing::App::Credential;
using Model = PickDatabaseViewModel;

inline QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

class NoWindows : public IFanwickWindows
{
public:
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString, QString, std::optional<QString>) override
    {
        co_return std::nullopt;
    }
};

// The Azure listing without Azure: hands back the queued databases or failure.
class FakeAzure : public Tarnwell::Sql::ISqlService
{
public:
    QCoro::Task<std::unique_ptr<Tarnwell::Sql::Tds::SqlConnection>> OpenAsync(SqlTarget, std::stop_token) override
    {
        throw Tarnwell::Core::InvalidOperationException(QStringLiteral("Not here."));
    }
    QCoro::Task<QList<SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                               std::stop_token) override
    {
        m_tenants.push_back(tenantId);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_failure)
            std::rethrow_exception(m_failure);
        // A copy: co_return moves from what it names, and a second listing must see the same.
        QList<SqlDatabaseInfo> databases = m_databases;
        co_return databases;
    }

    QCoro::Task<Tarnwell::Sql::SqlConnectionReport> TestAsync(SqlTarget target, std::stop_token) override
    {
        m_tested.push_back(target);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_testFailure)
            std::rethrow_exception(m_testFailure);
        co_return Tarnwell::Sql::SqlConnectionReport{target.Server(), target.Database(), QStringLiteral("me"),
                                                     QStringLiteral("12.0"), QStringLiteral("Azure")};
    }

    QList<SqlDatabaseInfo> m_databases;
    std::exception_ptr m_failure;
    std::vector<std::optional<QString>> m_tenants;
    std::vector<SqlTarget> m_tested;
    std::exception_ptr m_testFailure;
};

inline SqlDatabaseInfo Azure(const QString &host, const QString &database, const QString &subscription,
                      const QString &group, const QString &objective)
{
    SqlDatabaseInfo info;
    info.Server = host;
    info.Database = database;
    info.SubscriptionName = subscription;
    info.ResourceGroup = group;
    info.ServiceObjective = objective;
    return info;
}

inline SharedList<SqlTarget> Targets(std::vector<SqlTarget> targets)
{
    return SharedList<SqlTarget>(std::move(targets));
}

inline QStringList Labels(const DatabaseChoiceList &choices)
{
    QStringList labels;
    for (const DatabaseChoiceViewModel *choice : choices.Items())
        labels.append(choice->Label());
    return labels;
}

// The view model's world, set up afresh for each test function (SetUp in init, TearDown
// in cleanup).
class PickFixture : public App::AppStores<>
{
protected:
    std::unique_ptr<NoWindows> m_windows;
    std::unique_ptr<FakeAccount> m_account;
    std::shared_ptr<FakeAzure> m_azure;
    // The credentials the factory was given, one per service made.
    std::shared_ptr<std::vector<Credential>> m_made;
    std::unique_ptr<TdsTestServer> m_server;
    bool m_signedIn = true;

    // A view model over the services; the signed-in check reads m_signedIn.
    std::unique_ptr<Model> Make(std::optional<SqlTarget> model = std::nullopt, SharedList<SqlTarget> existing = {})
    {
        return std::make_unique<Model>(*m_services, QStringLiteral("Add databases to Nightly"), std::move(model),
                                       std::move(existing), [this] { return m_signedIn; });
    }

    // The loopback server with these databases and master, taking the SQL login app
    // with its password.
    QString StartServer(const QStringList &databases)
    {
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("Pa55"));
        m_server->setDatabases(databases + QStringList{QStringLiteral("master")});
        m_server->start();
        return QStringLiteral("127.0.0.1,%1").arg(m_server->port());
    }

    // The server part filled in for the loopback server with the SQL login.
    void UseLogin(Model &model, const QString &server, const QString &password = QStringLiteral("Pa55"),
                  bool trust = true)
    {
        model.SetIsAzure(false);
        model.SetServerName(server);
        model.SetUseSqlLogin(true);
        model.SetUserName(QStringLiteral(" app "));
        model.SetPasswordText(password);
        model.SetTrustServerCertificate(trust);
    }

    QStringList TestQueries() const
    {
        QStringList queries;
        for (const QString &text : m_server->batchTexts()) {
            if (text.contains(QStringLiteral("SERVERPROPERTY")))
                queries.append(text);
        }
        return queries;
    }

public:
    void SetUp()
    {
        SetUpStores();
        m_dialogs = std::make_unique<FakeDialogs>(/*unqueuedAnswer=*/false);
        m_windows = std::make_unique<NoWindows>();
        m_account = std::make_unique<FakeAccount>(FakeAccount::Mode::Give);
        m_azure = std::make_shared<FakeAzure>();
        m_made = std::make_shared<std::vector<Credential>>();
        auto real = FanwickServices::SqlServices(*m_passwords);
        // Entra work goes to the Azure stand-in; the rest to real SQL services.
        auto route = [real, azure = m_azure](Credential credential) -> std::shared_ptr<Tarnwell::Sql::ISqlService> {
            if (credential)
                return azure;
            return real(std::move(credential));
        };
        MakeServices(App::Recording(m_made, route), *m_account, *m_windows);
        m_signedIn = true;
    }

    void TearDown()
    {
        m_server.reset();
        TearDownStores();
    }
};

}
