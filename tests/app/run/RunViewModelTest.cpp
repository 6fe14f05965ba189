#include "app/run/RunViewModel.h"

#include "RunFakes.h"

#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "runner/RunReport.h"
#include "shell/dialogs/IDialogService.h"
#include "support/AwaitTask.h"
#include "support/FileBytes.h"
#include "support/app/AppStores.h"
#include "support/fakes/FakeAccount.h"
#include "support/fakes/FakeDialogs.h"
#include "support/TestMain.h"
#include "support/tds/TdsTestServer.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

using namespace Tarnwell::Core;
using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Fanwick::Desktop::Services;
using namespace Tarnwell::Fanwick::Desktop::ViewModels;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Testing;
using Credential = std::shared_ptr<Tarnwell::Core::Identity::TokenCredential>;

using namespace Tarnwell::Testing::Run;

class RunViewModelTest : public QObject, public Tarnwell::Testing::App::AppStores<>
{
    Q_OBJECT

private:
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<Tarnwell::Testing::FakeAccount> m_account;
    std::unique_ptr<TdsTestServer> m_server;

    void MakeServices(const QString &listsPath)
    {
        AppStores::MakeServices(FanwickServices::SqlServices(*m_passwords), *m_account, *m_windows, listsPath);
    }

    QString ServerName() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }

    SqlTarget Login(const QString &database, const QString &user = QStringLiteral("app")) const
    {
        return SqlTarget(ServerName(), database, SqlSignIn::SqlLogin, true, user);
    }

    QString WriteScript(const QString &text, const QString &name = QStringLiteral("s.sql"))
    {
        return Tarnwell::Testing::WrittenFile(m_dir->filePath(name), text.toUtf8());
    }

    SavedList List(std::vector<SqlTarget> targets, std::optional<QString> script = std::nullopt,
                   RunOptions options = RunOptions())
    {
        return SavedList(QStringLiteral("Sales"))
            .WithDatabases(SharedList<SqlTarget>(std::move(targets)))
            .WithScript(std::move(script))
            .WithOptions(options);
    }

    void KnowPassword(const QString &password = QStringLiteral("Right-Pa55"))
    {
        m_passwords->Set(ServerName(), QStringLiteral("app"), SecretText::fromQString(password), false);
    }

    // The server refuses the first login into that database.
    void RefuseFirstLoginTo(const QString &database)
    {
        auto refused = std::make_shared<std::atomic<bool>>(false);
        m_server->setLoginHandler(
            [database, refused](const Tarnwell::Testing::TdsLoginRecord &login) -> std::optional<Tarnwell::Testing::TdsLoginAnswer> {
                if (login.database.compare(database, Qt::CaseInsensitive) != 0 || refused->exchange(true))
                    return std::nullopt;
                return Tarnwell::Testing::TdsLoginAnswer::loginFailed(login.userName);
            });
    }

    QMap<QString, int> InsertsPerDatabase(const QString &insert) const
    {
        QMap<QString, int> inserts;
        for (const auto &batch : m_server->batches()) {
            if (batch.text.trimmed() == insert)
                ++inserts[batch.database.toLower()];
        }
        return inserts;
    }

private slots:
    void init()
    {
        SetUpStores();
        m_dialogs = std::make_unique<Tarnwell::Testing::FakeDialogs>(/*unqueuedAnswer=*/true);
        m_windows = std::make_unique<FakeWindows>();
        m_account = std::make_unique<Tarnwell::Testing::FakeAccount>(Tarnwell::Testing::FakeAccount::Mode::WaitForStop);
        MakeServices(m_dir->filePath(QStringLiteral("fanwick-desktop.json")));
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
        m_server->addBatch(QStringLiteral("SELECT 1"),
                           TdsResponse().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{1}}}));
        m_server->start();
    }

    void cleanup()
    {
        m_server.reset();
        TearDownStores();
    }

    void detail_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("detail");
        QTest::newRow("none") << QStringList() << QStringLiteral("No databases yet. Add some on the left.");
        QTest::newRow("one") << QStringList{QStringLiteral("a")} << QStringLiteral("1 database on 1 server");
        QTest::newRow("case") << QStringList{QStringLiteral("Srv"), QStringLiteral("sRV")}
                              << QStringLiteral("2 databases on 1 server");
        QTest::newRow("blank") << QStringList{QStringLiteral("srv"), QStringLiteral("srv ")}
                               << QStringLiteral("2 databases on 2 servers");
    }

    void detail()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, detail);
        std::vector<SqlTarget> targets;
        for (const QString &server : servers)
            targets.emplace_back(server, QStringLiteral("db%1").arg(targets.size()), SqlSignIn::Windows, false);
        RunViewModel run(*m_services, List(targets, WriteScript(QStringLiteral("SELECT 1"))));
        QCOMPARE(run.Title(), QStringLiteral("Sales"));
        QCOMPARE(run.Detail(), detail);
        QCOMPARE(run.CanRun(), !servers.isEmpty());
    }

    void constructionShowsTheListWithoutSaving()
    {
        const QString path = WriteScript(QStringLiteral("SELECT 1\n-- two"));
        RunViewModel run(*m_services,
                         List({Login(QStringLiteral("db"))}, path,
                              RunOptions().WithTransactionPerDatabase(true).WithTimeoutSeconds(30).WithAtATime(2)));
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QCOMPARE(run.ScriptName(), QStringLiteral("s.sql"));
        QVERIFY(run.HasScript());
        QCOMPARE(run.ScriptLines().size(), 2);
        QCOMPARE(run.ScriptLines()[1].Number, 2);
        QCOMPARE(run.ScriptLines()[1].Line.Text(), QStringLiteral("-- two"));
        QVERIFY(run.TransactionPerDatabase());
        QVERIFY(!run.StopOnFirstError());
        QCOMPARE(run.TimeoutSeconds(), std::optional<double>(30));
        QCOMPARE(run.AtATime(), std::optional<double>(2));
        QVERIFY(m_lists->Lists().isEmpty());
        QVERIFY(!run.Error());
    }

    void aScriptThatCannotBeReadShowsItsError()
    {
        const QString path = m_dir->filePath(QStringLiteral("gone.sql"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}, path));
        QVERIFY(run.Error());
        QVERIFY2(run.Error()->startsWith(QStringLiteral("Could not read gone.sql: ")), qPrintable(*run.Error()));
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QVERIFY(run.ScriptLines().isEmpty());
    }

    void options_data()
    {
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<QVariant>("atATime");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<int>("databasesAtATime");
        QTest::newRow("empty") << QVariant() << QVariant() << 0 << 4;
        QTest::newRow("high") << QVariant(90000.0) << QVariant(40.0) << 86400 << 32;
        QTest::newRow("fraction, low") << QVariant(2.9) << QVariant(0.0) << 2 << 1;
        QTest::newRow("negative") << QVariant(-5.5) << QVariant(7.99) << 0 << 7;
    }

    void options()
    {
        QFETCH(QVariant, timeout);
        QFETCH(QVariant, atATime);
        QFETCH(int, timeoutSeconds);
        QFETCH(int, databasesAtATime);
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}, std::nullopt,
                                           RunOptions().WithTimeoutSeconds(1).WithAtATime(3).WithMaxRows(7)));
        run.SetTimeoutSecondsValue(timeout);
        run.SetAtATimeValue(atATime);
        run.SetStopOnFirstError(true);
        const RunOptions expected = RunOptions()
                                        .WithStopOnFirstError(true)
                                        .WithTimeoutSeconds(timeoutSeconds)
                                        .WithAtATime(databasesAtATime)
                                        .WithMaxRows(7);
        QCOMPARE(run.Options(), expected);
        // Saved clamped, with the list's own rows.
        QCOMPARE(m_lists->Lists().size(), 1);
        QCOMPARE(m_lists->Lists()[0].Options(), expected);
        QCOMPARE(run.List().Options(), expected);
        // The screen keeps what was typed.
        QCOMPARE(run.TimeoutSecondsValue(), timeout.isValid() ? QVariant(timeout.toDouble()) : QVariant());
    }

    void anEqualOptionNeitherNotifiesNorSaves()
    {
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}, std::nullopt,
                                           RunOptions().WithStopOnFirstError(true).WithTimeoutSeconds(60)));
        QSignalSpy stop(&run, &RunViewModel::stopOnFirstErrorChanged);
        QSignalSpy timeout(&run, &RunViewModel::timeoutSecondsChanged);
        run.SetStopOnFirstError(true);
        run.SetTimeoutSeconds(60.0);
        QCOMPARE(stop.count(), 0);
        QCOMPARE(timeout.count(), 0);
        QVERIFY(m_lists->Lists().isEmpty());
    }

    void aListThatCannotBeSavedKeepsTheScreenValues()
    {
        QFile blocker(m_dir->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        MakeServices(m_dir->filePath(QStringLiteral("file/fanwick-desktop.json")));
        const SavedList list = List({Login(QStringLiteral("db"))});
        RunViewModel run(*m_services, list);
        run.SetAtATime(9.0);
        QVERIFY(run.Error());
        QVERIFY2(run.Error()->startsWith(QStringLiteral("Could not save the list: ")), qPrintable(*run.Error()));
        QCOMPARE(run.List(), list);
        QCOMPARE(run.AtATime(), std::optional<double>(9.0));

        // A new script is shown even though it could not be saved.
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        run.UseScript(path);
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QCOMPARE(run.List().Script(), std::nullopt);
    }

    void useScriptSavesAPathThatCannotBeRead()
    {
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}));
        QSignalSpy commands(&run, &RunViewModel::commandsChanged);
        const QString path = m_dir->filePath(QStringLiteral("missing.sql"));
        run.UseScript(path);
        QCOMPARE(run.List().Script(), std::optional<QString>(path));
        QCOMPARE(m_lists->Lists()[0].Script(), std::optional<QString>(path));
        QVERIFY(run.Error()->startsWith(QStringLiteral("Could not read missing.sql: ")));
        QVERIFY(run.CanRunCommand());
        QVERIFY(commands.count() > 0);
    }

    void openAndEditScript()
    {
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}));
        QVERIFY(!run.CanEditScript());
        // No file chosen: nothing changes.
        awaitTask(run.OpenScriptCommandAsync());
        QVERIFY(!run.HasScript());
        QVERIFY(m_lists->Lists().isEmpty());

        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        m_windows->m_script = path;
        awaitTask(run.OpenScriptCommandAsync());
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QCOMPARE(run.ScriptLines().size(), 1);
        QCOMPARE(m_lists->Lists()[0].Script(), std::optional<QString>(path));
        awaitTask(run.EditScriptCommandAsync());
        QCOMPARE(m_windows->m_opened, QStringList{path});
    }

    void editScriptOpensOnlyRegularSqlFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("sql") << "s.sql" << "file" << QString();
        QTest::newRow("upper case") << "S.SQL" << "file" << QString();
        QTest::newRow("program") << "tool.sh" << "file" << "tool.sh is not a .sql file, so its folder is shown instead.";
        QTest::newRow("launcher") << "app.desktop" << "file"
                                  << "app.desktop is not a .sql file, so its folder is shown instead.";
        QTest::newRow("missing") << "gone.sql" << "none" << "gone.sql was not found, so its folder is shown instead.";
        QTest::newRow("folder") << "dir.sql" << "folder"
                                << "dir.sql is not a regular file, so its folder is shown instead.";
        QTest::newRow("link to a program") << "link.sql" << "link"
                                           << "link.sql is not a .sql file, so its folder is shown instead.";
    }

    void editScriptOpensOnlyRegularSqlFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = m_dir->filePath(name);
        if (kind == QStringLiteral("file"))
            WriteScript(QStringLiteral("SELECT 1"), name);
        else if (kind == QStringLiteral("folder"))
            QVERIFY(QDir(m_dir->path()).mkdir(name));
        else if (kind == QStringLiteral("link"))
            QVERIFY(QFile::link(WriteScript(QStringLiteral("#!/bin/sh"), QStringLiteral("tool")), path));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db"))}, path));
        awaitTask(run.EditScriptCommandAsync());
        if (message.isEmpty()) {
            QCOMPARE(m_windows->m_opened, QStringList{QFileInfo(path).canonicalFilePath()});
            QVERIFY(!run.Message());
        } else {
            QCOMPARE(m_windows->m_opened, QStringList{QFileInfo(path).absolutePath()});
            QCOMPARE(run.Message(), std::optional<QString>(message));
        }
    }

    void setListChangesOnlyTheListItsTitleAndDetail()
    {
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({}, path, RunOptions().WithAtATime(2)));
        QVERIFY(!run.CanRun());
        QSignalSpy list(&run, &RunViewModel::listChanged);
        run.SetList(List({Login(QStringLiteral("db"))}, std::nullopt, RunOptions().WithAtATime(9)));
        QCOMPARE(list.count(), 1);
        QCOMPARE(run.Detail(), QStringLiteral("1 database on 1 server"));
        QVERIFY(run.CanRun());
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QCOMPARE(run.AtATime(), std::optional<double>(2));
    }

    void goToLineScrollsAgainToTheSameLine()
    {
        RunViewModel run(*m_services, List({}));
        QList<int> lines;
        connect(&run, &RunViewModel::scrollLineChanged, &run, [&] { lines.append(run.ScrollLine()); });
        run.GoToLine(5);
        run.GoToLine(5);
        QCOMPARE(lines, (QList<int>{5, 0, 5}));
    }

    void aScriptWithoutChangesRunsWithoutAsking()
    {
        KnowPassword();
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1")), Login(QStringLiteral("db2"))}, path));
        QStringList progress;
        QList<bool> onUiThread;
        connect(&run, &RunViewModel::progressChanged, &run, [&] {
            progress.append(run.ProgressText());
            onUiThread.append(QThread::currentThread() == run.thread());
        });
        QSignalSpy busy(&run, &RunViewModel::isBusyChanged);
        awaitTask(run.RunCommandAsync());

        QVERIFY(m_dialogs->m_questions.empty());
        QVERIFY2(!run.Error(), qPrintable(run.ErrorText()));
        QVERIFY(!run.Message());
        QVERIFY(!run.IsBusy());
        QCOMPARE(busy.count(), 2);
        QVERIFY(!run.Progress());
        QVERIFY(run.LastRun());
        QCOMPARE(run.Results().size(), 2);
        QCOMPARE(run.ResultModel()->rowCount(), 2);
        QCOMPARE(run.Results()[0]->Name(), QStringLiteral("db1"));
        QCOMPARE(run.SelectedResult(), run.Results()[0]);
        QCOMPARE(run.Summary(), std::optional<QString>(RunReport::Summary(*run.LastRun())));
        QCOMPARE(progress.first(), QStringLiteral("Starting s.sql on 2 databases..."));
        QVERIFY2(progress.contains(QStringLiteral("Running db1 on ") + ServerName()), qPrintable(progress.join('|')));
        QVERIFY(!onUiThread.contains(false));
        QCOMPARE(m_server->batchTexts().count(QStringLiteral("SELECT 1")), 2);
        QVERIFY(run.CanSaveCsvCommand());
    }

    void answeringNoRunsNothing()
    {
        KnowPassword();
        const QString path = WriteScript(QStringLiteral("DELETE FROM t"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1")), Login(QStringLiteral("db2"))}, path));
        m_dialogs->m_answers.push_back(false);
        awaitTask(run.RunCommandAsync());
        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QCOMPARE(m_dialogs->m_questions[0].Text, QStringLiteral("Run s.sql on 2 databases?"));
        QCOMPARE(m_dialogs->m_questions[0].Detail,
                 RunReport::Question({QStringLiteral("DELETE")}, 2)
                     + QStringLiteral(" Without a transaction per database, a database where a batch fails keeps what "
                                      "ran before it."));
        QCOMPARE(run.Message(), std::optional<QString>(QStringLiteral("Nothing ran.")));
        QVERIFY(!run.IsBusy());
        QVERIFY(!run.Progress());
        QVERIFY(!run.LastRun());
        QVERIFY(m_server->batchTexts().isEmpty());
    }

    void aRefusedPasswordRetriesOnlyTheDatabasesThatDidNotRun_data()
    {
        QTest::addColumn<int>("atATime");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("all at once") << 3;
    }

    void aRefusedPasswordRetriesOnlyTheDatabasesThatDidNotRun()
    {
        QFETCH(int, atATime);
        KnowPassword();
        RefuseFirstLoginTo(QStringLiteral("db2"));
        const QString insert = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString path = WriteScript(insert);
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1")), Login(QStringLiteral("db2")),
                                            Login(QStringLiteral("db3"))},
                                           path, RunOptions().WithTransactionPerDatabase(true).WithAtATime(atATime)));
        m_windows->Answer(QStringLiteral("Right-Pa55"), /*remember=*/true);
        awaitTask(run.RunCommandAsync());

        // One confirmation, one second prompt saying why.
        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QVERIFY(m_dialogs->m_questions[0].Detail.endsWith(
            QStringLiteral(" Each database runs in one transaction, rolled back when a batch fails.")));
        QCOMPARE(m_windows->Problems().size(), std::size_t(1));
        QCOMPARE(m_windows->Problems()[0],
                 std::optional<QString>(QStringLiteral("SQL Server refused the password for app on %1. Enter it again.")
                                            .arg(ServerName())));
        QVERIFY2(!run.Error(), qPrintable(run.ErrorText()));
        // Exactly one insert per database, and the outcome of both attempts in list order.
        const QMap<QString, int> once{{QStringLiteral("db1"), 1}, {QStringLiteral("db2"), 1}, {QStringLiteral("db3"), 1}};
        QCOMPARE(InsertsPerDatabase(insert), once);
        QCOMPARE(run.Results().size(), 3);
        QCOMPARE(run.LastRun()->Databases().size(), std::size_t(3));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.Results()[i]->Name(), QStringLiteral("db%1").arg(i + 1));
            QVERIFY2(run.Results()[i]->IsSucceeded(), qPrintable(run.Results()[i]->Outcome()));
        }
        QCOMPARE(run.Summary(), std::optional<QString>(RunReport::Summary(*run.LastRun())));
    }

    void aSecondPromptLeftUnansweredKeepsTheFirstAttempt()
    {
        KnowPassword();
        RefuseFirstLoginTo(QStringLiteral("db2"));
        const QString insert = QStringLiteral("INSERT INTO t VALUES (1)");
        const QString path = WriteScript(insert);
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1")), Login(QStringLiteral("db2"))}, path,
                                           RunOptions().WithAtATime(1)));
        awaitTask(run.RunCommandAsync());
        const QString refused =
            QStringLiteral("SQL Server refused the password for app on %1. Enter it again.").arg(ServerName());
        QCOMPARE(m_windows->Problems().size(), std::size_t(1));
        QCOMPARE(run.Error(), std::optional<QString>(refused));
        // What ran stays on screen; the refused database says it did not run, and why.
        QCOMPARE(run.Results().size(), 2);
        QVERIFY(run.Results()[0]->IsSucceeded());
        QCOMPARE(run.Results()[1]->StateText(), QStringLiteral("not run"));
        QCOMPARE(run.Results()[1]->Tip(), refused);
        QCOMPARE(run.SelectedResult(), run.Results()[1]);
        QCOMPARE(InsertsPerDatabase(insert), (QMap<QString, int>{{QStringLiteral("db1"), 1}}));
        QVERIFY(!run.IsBusy());
    }

    void aSecondPromptLeftUnansweredShowsTheRefusal()
    {
        KnowPassword(QStringLiteral("wrong"));
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        awaitTask(run.RunCommandAsync());
        QCOMPARE(m_windows->Problems().size(), std::size_t(1));
        QCOMPARE(run.Error(), std::optional<QString>(QStringLiteral("SQL Server refused the password for app on %1. "
                                                                    "Enter it again.")
                                                         .arg(ServerName())));
        // Nothing ran, and the one database says so.
        QVERIFY(run.LastRun());
        QCOMPARE(run.LastRun()->Databases()[0].State(), RunState::NotRun);
        QVERIFY(m_server->batchTexts().isEmpty());
        QVERIFY(!run.IsBusy());
    }

    void aFirstPromptLeftUnansweredRunsNothing()
    {
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        awaitTask(run.RunCommandAsync());
        QCOMPARE(m_windows->Problems(), (std::vector<std::optional<QString>>{std::nullopt}));
        QCOMPARE(run.Error(), std::optional<QString>(QStringLiteral("No password was given, so nothing ran.")));
        QVERIFY(m_server->logins().isEmpty());
    }

    void anEmptyScriptAsksForPasswordsFirst()
    {
        const QString path = WriteScript(QString());
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        m_windows->Answer(QStringLiteral("Right-Pa55"), /*remember=*/true);
        awaitTask(run.RunCommandAsync());
        QCOMPARE(m_windows->Problems().size(), std::size_t(1));
        QCOMPARE(run.Error(),
                 std::optional<QString>(QStringLiteral("The script is empty. Type or open the SQL to run.")));
        QVERIFY(!run.LastRun());
    }

    void aDeletedScriptDoesNotRun()
    {
        KnowPassword();
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        QCOMPARE(run.ScriptLines().size(), 1);
        QVERIFY(QFile::remove(path));
        QSignalSpy busy(&run, &RunViewModel::isBusyChanged);
        awaitTask(run.RunCommandAsync());
        QVERIFY(run.Error()->startsWith(QStringLiteral("Could not read s.sql: ")));
        QVERIFY(run.ScriptLines().isEmpty());
        QCOMPARE(busy.count(), 0);
        QVERIFY(m_server->logins().isEmpty());
    }

    void badScriptFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x00\x00 SELECT", 16) << qint64(-1)
                                << "Could not read s.sql: The file holds binary data, not SQL text.";
        QTest::newRow("not UTF-8") << QByteArray("SELECT 'caf\xe9'") << qint64(-1)
                                   << "Could not read s.sql: The file is not UTF-8 text. Save it as UTF-8 and open it "
                                      "again.";
        QTest::newRow("200 MB") << QByteArray("SELECT 1") << qint64(200) * 1024 * 1024
                                << "Could not read s.sql: The file is 200 MB; a script can be at most 8 MB.";
    }

    void badScriptFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        KnowPassword();
        const QString path = m_dir->filePath(QStringLiteral("s.sql"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Sparse: the size is there without writing 200 MB.
        if (size > 0)
            QVERIFY(file.resize(size));
        file.close();
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        QCOMPARE(run.Error(), std::optional<QString>(error));
        QVERIFY(run.ScriptLines().isEmpty());
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        // Nor does it run.
        awaitTask(run.RunCommandAsync());
        QCOMPARE(run.Error(), std::optional<QString>(error));
        QVERIFY(m_server->logins().isEmpty());
        QVERIFY(!run.LastRun());
    }

    void aMegabyteLineIsShownInPartAndRunsWhole()
    {
        KnowPassword();
        const QString line = QStringLiteral("SELECT '") + QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("'");
        const QString path = WriteScript(QStringLiteral("SELECT 1\n") + line);
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        QVERIFY(!run.Error());
        QCOMPARE(run.ScriptLines().size(), 2);
        QCOMPARE(run.Message(), std::optional<QString>(QStringLiteral(
                                    "Line 2 is longer than 10,000 characters, so only its start is shown; the whole "
                                    "line runs.")));
        const QString rich = run.ScriptLines()[1].Line.richText({});
        QVERIFY(rich.size() < 11000);
        QVERIFY(rich.contains(QChar(0x2026)));
        awaitTask(run.RunCommandAsync());
        QVERIFY2(!run.Error(), qPrintable(run.ErrorText()));
        QCOMPARE(m_server->batchTexts().size(), 1);
        QVERIFY(m_server->batchTexts()[0].contains(line));
    }

    void errorsMarkTheirLinesAndSelectTheFailedDatabase()
    {
        KnowPassword();
        m_server->addBatchHandler([](const Tarnwell::Testing::TdsBatchContext &context) -> std::optional<TdsResponse> {
            if (context.database.compare(QStringLiteral("db3"), Qt::CaseInsensitive) != 0
                || !context.text.contains(QStringLiteral("SELECT y")))
                return std::nullopt;
            return TdsResponse()
                .error(208, QStringLiteral("Invalid object name 'x'."), 16, 2)
                .error(207, QStringLiteral("Invalid column name 'y'."), 16, 2);
        });
        const QString path = WriteScript(QStringLiteral("SELECT 1\nSELECT y FROM x"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1")), Login(QStringLiteral("db2")),
                                            Login(QStringLiteral("db3"))},
                                           path));
        awaitTask(run.RunCommandAsync());
        QVERIFY2(!run.Error(), qPrintable(run.ErrorText()));
        QCOMPARE(run.Results().size(), 3);
        QCOMPARE(run.SelectedResult(), run.Results()[2]);
        QVERIFY(run.Results()[2]->IsFailed());
        QCOMPARE(run.ScriptLines().size(), 2);
        QVERIFY(!run.ScriptLines()[0].IsError);
        QVERIFY(run.ScriptLines()[1].IsError);
        // No result set anywhere: nothing to export.
        QVERIFY(!run.CanSaveCsvCommand());

        // The message's line callback scrolls the script.
        run.GoToLine(0);
        run.Results()[2]->Messages().first()->GoToLine();
        QCOMPARE(run.ScrollLine(), 2);
    }

    void stopBeforeTheEngineStarted()
    {
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({SqlTarget(ServerName(), QStringLiteral("db"), SqlSignIn::Entra, true)}, path));
        QVERIFY(!run.CanRunCancel());
        QCoro::Task<void> task = run.RunCommandAsync();
        QVERIFY(run.CanRunCancel());
        QVERIFY(!run.CanRunCommand());
        QTRY_COMPARE(m_account->m_calls.load(), 1);
        QVERIFY(run.IsBusy());
        run.runCancelCommand();
        awaitTask(std::move(task));
        QCOMPARE(run.Message(), std::optional<QString>(QStringLiteral("Stopped before anything ran.")));
        QVERIFY(!run.Error());
        QVERIFY(!run.IsBusy());
        QVERIFY(!run.Progress());
        // The credential was asked for off the UI thread.
        QVERIFY(m_account->m_thread.load() != QThread::currentThread());
        QVERIFY(run.CanRunCommand());
    }

    // The screen goes (another list is shown) while one of its windows is still open: once
    // that window closes, the command ends without touching the screen or doing its work.
    void aScreenThatGoesWhileItsWindowIsOpenIsLeftAlone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("open script") << QStringLiteral("open");
        QTest::newRow("run, asked to confirm") << QStringLiteral("run");
        QTest::newRow("save CSV") << QStringLiteral("csv");
    }

    void aScreenThatGoesWhileItsWindowIsOpenIsLeftAlone()
    {
        QFETCH(QString, command);
        KnowPassword();
        const QString select = WriteScript(QStringLiteral("SELECT 1"));
        const QString update = WriteScript(QStringLiteral("UPDATE t SET a = 1"), QStringLiteral("u.sql"));
        const QString folder = m_dir->filePath(QStringLiteral("out"));
        m_windows->m_script = update;
        m_windows->m_folder = folder;
        auto run = std::make_unique<RunViewModel>(
            *m_services, List({Login(QStringLiteral("db"))}, command == QLatin1String("run") ? update : select));
        if (command == QLatin1String("csv"))
            awaitTask(run->RunCommandAsync());
        const QList<SavedList> lists = m_lists->Lists();
        const qsizetype batches = m_server->batches().size();

        QCoro::Task<void> waiting = command == QLatin1String("open") ? run->OpenScriptCommandAsync()
            : command == QLatin1String("run")                        ? run->RunCommandAsync()
                                                                     : run->SaveCsvCommandAsync();
        run.reset();
        awaitTask(std::move(waiting));

        QCOMPARE(m_dialogs->m_questions.size(), command == QLatin1String("run") ? 1U : 0U);
        QCOMPARE(m_windows->m_folderTitles.size(), command == QLatin1String("csv") ? 1 : 0);
        QCOMPARE(m_lists->Lists(), lists);
        QCOMPARE(m_server->batches().size(), batches);
        QVERIFY(!QFileInfo::exists(folder));
    }

    void csvExport()
    {
        KnowPassword();
        const QString path = WriteScript(QStringLiteral("SELECT 1"));
        RunViewModel run(*m_services, List({Login(QStringLiteral("db1"))}, path));
        QVERIFY(!run.CanSaveCsvCommand());
        awaitTask(run.RunCommandAsync());
        QVERIFY(run.CanSaveCsvCommand());

        // No folder chosen: nothing changes.
        QSignalSpy message(&run, &RunViewModel::messageChanged);
        awaitTask(run.SaveCsvCommandAsync());
        QCOMPARE(m_windows->m_folderTitles,
                 QStringList{QStringLiteral("The folder to save the result sets in, as CSV files")});
        QCOMPARE(message.count(), 0);
        QVERIFY(!run.Error());

        // A folder that cannot be made.
        QFile blocker(m_dir->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_windows->m_folder = m_dir->filePath(QStringLiteral("file/out"));
        awaitTask(run.SaveCsvCommandAsync());
        QVERIFY(run.Error());
        QVERIFY2(run.Error()->startsWith(QStringLiteral("Could not save the CSV files: ")), qPrintable(*run.Error()));
        QVERIFY(!run.Message());

        const QString folder = m_dir->filePath(QStringLiteral("out"));
        m_windows->m_folder = folder;
        awaitTask(run.SaveCsvCommandAsync());
        QVERIFY(!run.Error());
        QCOMPARE(run.Message(), std::optional<QString>(QStringLiteral("Saved 1 CSV file to %1.").arg(folder)));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    }
};

TARNWELL_TEST_MAIN(RunViewModelTest)
#include "RunViewModelTest.moc"
