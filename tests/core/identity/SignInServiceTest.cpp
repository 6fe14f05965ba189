#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/diagnostics/DiagnosticCredential.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/SignInAccount.h"
#include "core/identity/SignInRequiredException.h"
#include "core/identity/SignInService.h"
#include "core/identity/IdentityTestSupport.h"
#include "support/LogTurnedOn.h"
#include "support/ChildProcess.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <boost/json/parse.hpp>

#include <memory>
#include <stop_token>
#include <unordered_set>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing::Identity;
using namespace Tarnwell::Core::Diagnostics;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;

namespace {

const QString ArmScope = SignInService::ResourceManagerScope();
const QString SqlScope = QStringLiteral("https://database.windows.net//.default");
const QString SignInRequiredText =
    QStringLiteral("Tarnwell::Core::Identity::SignInRequiredException: Sign in to Tarnwell first.");
const QString NoSignInEntry = QStringLiteral("[SignIn] No remembered browser sign-in, so sign in is needed.");

SignInSettings settingsFor(const FakeAuthority &authority, std::shared_ptr<ScriptedLauncher> launcher)
{
    SignInSettings settings;
    settings.Client.Authority = authority.authority();
    settings.Client.ClientId = QString::fromLatin1(FakeAuthority::ClientId);
    settings.Client.RequestTimeout = 10s;
    settings.Launcher = std::move(launcher);
    settings.BrowserTimeout = 30s;
    return settings;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The sign-in tokens' keyring item, read from outside; empty when there is none.
QByteArray keyringTokens()
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("Product"), QStringLiteral("Tarnwell"),
                   QStringLiteral("Kind"), QStringLiteral("Token cache"), QStringLiteral("Name"),
                   QStringLiteral("tarnwell")});
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

}

// With no Secret Service to reach: the interactive sign-in cannot keep its tokens, and a
// silent request cannot read them; both say so with the secure store's sentence.
TARNWELL_CHILD_BODY(signInWithoutKeyring)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString accountFile = folder.filePath(QStringLiteral("account.json"));
    FakeAuthority authority;
    auto launcher = std::make_shared<ScriptedLauncher>();
    SignInService service(accountFile, false, settingsFor(authority, launcher));
    const QString unavailable = QStringLiteral("Tarnwell::Core::SecureStoreUnavailableException: ") +
                                SecureStoreUnavailableException::UnavailableMessage();

    const Outcome<SignInAccount> signedIn = settle(service.SignInAsync({}));
    fprintf(stderr, "%s\n", qPrintable(signedIn.errorText()));
    CHILD_CHECK(signedIn.errorText() == unavailable);
    CHILD_CHECK(authority.tokenRequests(QStringLiteral("authorization_code")) == 1);
    CHILD_CHECK(!QFile::exists(accountFile));
    CHILD_CHECK(entriesOf(folder.path()).isEmpty());

    // A remembered account whose tokens cannot be read.
    QFile file(accountFile);
    CHILD_CHECK(file.open(QIODevice::WriteOnly));
    file.write(quoted("{'username':'ada@contoso.example','authority':'x','homeAccountId':'a.b','tenantId':'b',"
                      "'clientId':'c','version':'1.0'}"));
    file.close();
    const Outcome<std::shared_ptr<TokenCredential>> credential =
        settle(service.GetCredentialAsync(SignInMode::Browser, {}));
    CHILD_CHECK(credential.value && *credential.value);
    const Outcome<AccessToken> token = settle((*credential.value)->GetTokenAsync(contextFor(SqlScope), {}));
    fprintf(stderr, "%s\n", qPrintable(token.errorText()));
    CHILD_CHECK(token.errorText() == unavailable);
    CHILD_CHECK(authority.tokenRequests(QStringLiteral("refresh_token")) == 0);
    return 0;
}

class SignInServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tarnwell::Testing::LogTurnedOn> m_log;
    std::unique_ptr<QTemporaryDir> m_folder;

    QString accountFile() const { return m_folder->filePath(QStringLiteral("account.json")); }

    QString logText() const { return QString::fromUtf8(fileContent(m_log->path())); }

    void writeAccountFile(const QByteArray &content)
    {
        QFile file(accountFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Checks that nothing secret the authority handed out reached the log or the account file.
    void checkNoSecretsLeaked(const FakeAuthority &authority)
    {
        const QByteArray log = fileContent(m_log->path());
        const QByteArray account = QFile::exists(accountFile()) ? fileContent(accountFile()) : QByteArray();
        QVERIFY(!authority.secrets().isEmpty());
        for (const QByteArray &secret : authority.secrets()) {
            QVERIFY2(!log.contains(secret), secret.constData());
            QVERIFY2(!account.contains(secret), secret.constData());
        }
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_log = std::make_unique<Tarnwell::Testing::LogTurnedOn>();
        QVERIFY(m_log->isOn());
    }

    void cleanup()
    {
        m_log.reset();
        m_folder.reset();
    }

    void signsInOutAndInAgain()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        SignInService service(accountFile(), false, settingsFor(authority, launcher));
        const FakeAuthority::Person ada;

        // Signed out: no account, and the browser credential needs a sign-in first.
        Outcome<std::optional<SignInAccount>> account = settle(service.GetAccountAsync({}));
        QCOMPARE(account.errorText(), QStringLiteral("<no error>"));
        QVERIFY(!account.value->has_value());
        QCOMPARE(settle(service.GetCredentialAsync(SignInMode::Browser, {})).errorText(), SignInRequiredText);
        QVERIFY(logText().contains(NoSignInEntry));
        QVERIFY(launcher->opened.isEmpty());

        // Sign in through the browser.
        const Outcome<SignInAccount> signedIn = settle(service.SignInAsync({}));
        QCOMPARE(signedIn.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(*signedIn.value, (SignInAccount{ada.userName, ada.tenantId}));
        QCOMPARE(authority.problems(), QStringList());
        QCOMPARE(launcher->opened.size(), 1);
        QVERIFY(launcher->waitForPage());
        QCOMPARE(launcher->pageStatus, 200);
        QVERIFY(launcher->page.contains("You can close this tab"));
        const QUrlQuery asked = authority.lastAuthorizeQuery();
        QCOMPARE(launcher->opened.at(0).path(), QStringLiteral("/organizations/oauth2/v2.0/authorize"));
        QCOMPARE(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
                 ArmScope + QStringLiteral(" offline_access openid profile"));

        // The account file holds the record, and nothing but the record.
        const QString authorityName = QStringLiteral("127.0.0.1:") + QString::number(authority.server.port());
        const QString homeAccountId = ada.objectId + u'.' + ada.tenantId;
        QCOMPARE(QString::fromUtf8(fileContent(accountFile())),
                 QString::fromUtf8(quoted("{'username':'%1','authority':'%2','homeAccountId':'%3','tenantId':'%4',"
                                          "'clientId':'%5','version':'1.0'}"))
                     .arg(ada.userName, authorityName, homeAccountId, ada.tenantId,
                          QString::fromLatin1(FakeAuthority::ClientId)));
        QCOMPARE(entriesOf(m_folder->path()), QStringList{QStringLiteral("account.json")});
        QVERIFY(logText().contains(QStringLiteral("[SignIn] Opening the browser to sign in.")));
        QVERIFY(logText().contains(QStringLiteral("[SignIn] Signed in, in tenant ") + ada.tenantId + u'.'));

        // The refresh token lives in the keyring, under the account.
        const QByteArray stored = keyringTokens();
        QVERIFY(stored.contains(
            (authorityName + u'|' + QLatin1String(FakeAuthority::ClientId) + u'|' + homeAccountId).toUtf8()));
        QVERIFY(stored.contains(authority.refreshTokens().constLast()));

        // Remembered: the account, and a credential that needs no browser.
        account = settle(service.GetAccountAsync({}));
        QCOMPARE(*account.value, std::optional<SignInAccount>(SignInAccount{ada.userName, ada.tenantId}));
        const Outcome<std::shared_ptr<TokenCredential>> credential =
            settle(service.GetCredentialAsync(SignInMode::Browser, {}));
        QCOMPARE(credential.errorText(), QStringLiteral("<no error>"));
        const auto *wrapped = dynamic_cast<DiagnosticCredential *>(credential.value->get());
        QVERIFY(wrapped);
        QCOMPARE(wrapped->Label(), QStringLiteral("the browser sign-in"));

        // The sign-in's own token serves its scope from memory; other scopes and
        // tenants go through the refresh token, once each.
        TokenCredential &tokens = **credential.value;
        QCOMPARE(tokenText(settle(tokens.GetTokenAsync(contextFor(ArmScope), {}))),
                 QString::fromLatin1(authority.accessTokens().value(0)));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 0);

        const Outcome<AccessToken> sql = settle(tokens.GetTokenAsync(contextFor(SqlScope), {}));
        QCOMPARE(sql.errorText(), QStringLiteral("<no error>"));
        std::optional<FakeAuthority::Issued> issued = authority.issued(sql.value->Token.revealQString().toUtf8());
        QVERIFY(issued);
        QCOMPARE(issued->tenantPath, ada.tenantId);
        QCOMPARE(issued->scope, SqlScope + QStringLiteral(" offline_access"));
        QVERIFY(sql.value->ExpiresOn > QDateTime::currentDateTimeUtc().addSecs(3000));

        const Outcome<AccessToken> elsewhere =
            settle(tokens.GetTokenAsync(contextFor(SqlScope, QStringLiteral("fabrikam.example")), {}));
        issued = authority.issued(elsewhere.value->Token.revealQString().toUtf8());
        QVERIFY(issued);
        QCOMPARE(issued->tenantPath, QStringLiteral("fabrikam.example"));
        QCOMPARE(tokenText(settle(tokens.GetTokenAsync(contextFor(SqlScope), {}))), tokenText(sql));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 2);
        QVERIFY(logText().contains(QStringLiteral("[Token] Got a token for ") + SqlScope +
                                   QStringLiteral(" in tenant fabrikam.example with the browser sign-in in ")));

        // Sign out, twice.
        QCOMPARE(service.SignOut(), true);
        QCOMPARE(service.SignOut(), false);
        QVERIFY(!QFile::exists(accountFile()));
        QVERIFY(!settle(service.GetAccountAsync({})).value->has_value());
        QCOMPARE(settle(service.GetCredentialAsync(SignInMode::Browser, {})).errorText(), SignInRequiredText);

        // And in again, interactively, as someone else.
        FakeAuthority::Person grace;
        grace.userName = QStringLiteral("grace@fabrikam.example");
        grace.objectId = QStringLiteral("9d1e2f3a-2222-4c3f-9d6b-8c9f2ad3b002");
        authority.setPerson(grace);
        const Outcome<SignInAccount> again = settle(service.SignInAsync({}));
        QCOMPARE(again.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(*again.value, (SignInAccount{grace.userName, grace.tenantId}));
        QCOMPARE(launcher->opened.size(), 2);
        QCOMPARE(*settle(service.GetAccountAsync({})).value, std::optional<SignInAccount>(*again.value));
        const Outcome<std::shared_ptr<TokenCredential>> graceCredential =
            settle(service.GetCredentialAsync(SignInMode::Browser, {}));
        const Outcome<AccessToken> graceToken =
            settle((*graceCredential.value)->GetTokenAsync(contextFor(SqlScope), {}));
        QCOMPARE(graceToken.errorText(), QStringLiteral("<no error>"));
        QVERIFY(tokenText(graceToken) != tokenText(sql));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 3);

        QCOMPARE(authority.problems(), QStringList());
        checkNoSecretsLeaked(authority);
    }

    void signedInEntryNamesTheTenant_data()
    {
        QTest::addColumn<bool>("tenantInIdToken");
        QTest::addColumn<QString>("entry");
        QTest::newRow("tenant") << true
                                << QStringLiteral("[SignIn] Signed in, in tenant ") + FakeAuthority::Person().tenantId +
                                       u'.';
        QTest::newRow("no tenant") << false << QStringLiteral("[SignIn] Signed in, in the home tenant.");
    }

    void signedInEntryNamesTheTenant()
    {
        QFETCH(bool, tenantInIdToken);
        QFETCH(QString, entry);
        FakeAuthority authority;
        FakeAuthority::Person person;
        person.tenantInIdToken = tenantInIdToken;
        authority.setPerson(person);
        auto launcher = std::make_shared<ScriptedLauncher>();
        SignInService service(accountFile(), false, settingsFor(authority, launcher));

        const Outcome<SignInAccount> signedIn = settle(service.SignInAsync({}));
        QCOMPARE(signedIn.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(signedIn.value->TenantId,
                 tenantInIdToken ? std::optional<QString>(person.tenantId) : std::optional<QString>());
        QVERIFY2(logText().contains(entry), qPrintable(logText()));
    }

    void accountFileStates_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error"); // empty: counts as signed out

        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("not JSON") << QByteArray("this is not JSON") << QString();
        QTest::newRow("cut short") << QByteArray(quoted("{'username':'ada@contoso.example','vers")) << QString();
        const QString refused = QStringLiteral("Tarnwell::Core::InvalidOperationException: The remembered sign-in "
                                               "cannot be read: ");
        QTest::newRow("other version") << QByteArray(quoted("{'username':'a','homeAccountId':'x.y','version':'2.0'}"))
                                       << refused + QStringLiteral("its version is not 1.0.");
        QTest::newRow("no version") << QByteArray(quoted("{'username':'a','homeAccountId':'x.y'}"))
                                    << refused + QStringLiteral("its version is not 1.0.");
        QTest::newRow("array") << QByteArray(quoted("[{'version':'1.0'}]"))
                               << refused + QStringLiteral("it is not a JSON object.");
        QTest::newRow("number member") << QByteArray(quoted("{'username':5,'version':'1.0'}"))
                                       << refused + QStringLiteral("its member \"username\" is not a string.");
    }

    void accountFileStates()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        writeAccountFile(content);
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        SignInService service(accountFile(), false, settingsFor(authority, launcher));

        const Outcome<std::optional<SignInAccount>> account = settle(service.GetAccountAsync({}));
        const Outcome<std::shared_ptr<TokenCredential>> credential =
            settle(service.GetCredentialAsync(SignInMode::Browser, {}));
        if (error.isEmpty()) {
            QCOMPARE(account.errorText(), QStringLiteral("<no error>"));
            QVERIFY(!account.value->has_value());
            QCOMPARE(credential.errorText(), SignInRequiredText);
            QVERIFY(logText().contains(NoSignInEntry));
        } else {
            QCOMPARE(account.errorText(), error);
            QCOMPARE(credential.errorText(), error);
            QVERIFY(!logText().contains(NoSignInEntry));
        }
        // Reading never changes the file.
        QCOMPARE(fileContent(accountFile()), content);
        QVERIFY(launcher->opened.isEmpty());
    }

    void unreadableAccountFileIsAnError()
    {
        QVERIFY(QDir().mkpath(accountFile()));
        FakeAuthority authority;
        SignInService service(accountFile(), false, settingsFor(authority, std::make_shared<ScriptedLauncher>()));
        const QString error = settle(service.GetAccountAsync({})).errorText();
        QVERIFY2(error.startsWith(QStringLiteral("Tarnwell::Core::IOException: The remembered account in \"") +
                                  accountFile() + QStringLiteral("\" could not be read: ")),
                 qPrintable(error));
        QCOMPARE(settle(service.GetCredentialAsync(SignInMode::Browser, {})).errorText(), error);
    }

    void azureCliModeKeepsNothing_data()
    {
        QTest::addColumn<bool>("withAccountFile");
        QTest::newRow("signed out") << false;
        QTest::newRow("with a remembered account") << true;
    }

    void azureCliModeKeepsNothing()
    {
        QFETCH(bool, withAccountFile);
        const QByteArray remembered = quoted("{'username':'a','authority':'b','homeAccountId':'c','tenantId':'d',"
                                             "'clientId':'e','version':'1.0'}");
        if (withAccountFile)
            writeAccountFile(remembered);
        FakeAz az(FakeAz::tokenAnswer("az-token-0123456789"));
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        SignInService service(accountFile(), false, settingsFor(authority, launcher));

        const Outcome<std::shared_ptr<TokenCredential>> credential =
            settle(service.GetCredentialAsync(SignInMode::AzureCli, {}));
        QCOMPARE(credential.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(dynamic_cast<DiagnosticCredential &>(**credential.value).Label(), QStringLiteral("az login"));
        const Outcome<AccessToken> token = settle((*credential.value)->GetTokenAsync(contextFor(SqlScope), {}));
        QCOMPARE(tokenText(token), QStringLiteral("az-token-0123456789"));
        QCOMPARE(az.arguments(),
                 (QStringList{QStringLiteral("account"), QStringLiteral("get-access-token"), QStringLiteral("--output"),
                              QStringLiteral("json"), QStringLiteral("--resource"),
                              QStringLiteral("https://database.windows.net/")}));

        QCOMPARE(QFile::exists(accountFile()), withAccountFile);
        if (withAccountFile)
            QCOMPARE(fileContent(accountFile()), remembered);
        QCOMPARE(entriesOf(m_folder->path()).size(), withAccountFile ? 1 : 0);
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[Token] Got a token for ") + SqlScope +
                             QStringLiteral(" in the home tenant with az login in ")));
        QVERIFY(!log.contains(QStringLiteral("[SignIn]")));
        QVERIFY(!log.contains(QStringLiteral("az-token-0123456789")));
        QVERIFY(launcher->opened.isEmpty());
        QCOMPARE(authority.authorizeRequests(), 0);
    }

    void anyOtherModeIsTheBrowser()
    {
        FakeAuthority authority;
        SignInService service(accountFile(), false, settingsFor(authority, std::make_shared<ScriptedLauncher>()));
        QCOMPARE(settle(service.GetCredentialAsync(static_cast<SignInMode>(7), {})).errorText(), SignInRequiredText);
    }

    void automaticBrowserSignsInOnTheSpot()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        SignInService service(accountFile(), true, settingsFor(authority, launcher));
        const Outcome<std::shared_ptr<TokenCredential>> credential =
            settle(service.GetCredentialAsync(SignInMode::Browser, {}));
        QCOMPARE(credential.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(launcher->opened.size(), 1);
        QVERIFY(QFile::exists(accountFile()));
        QVERIFY(!logText().contains(QStringLiteral("Opening the browser")));
        QCOMPARE(tokenText(settle((*credential.value)->GetTokenAsync(contextFor(ArmScope), {}))),
                 QString::fromLatin1(authority.accessTokens().value(0)));
    }

    void failedSignInSavesNothing_data()
    {
        QTest::addColumn<int>("redirect");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled in the browser")
            << int(FakeAuthority::Redirect::AccessDenied)
            << QStringLiteral("Tarnwell::Core::Identity::AuthenticationFailedException: The sign-in was cancelled in "
                              "the browser.");
        QTest::newRow("wrong state")
            << int(FakeAuthority::Redirect::WrongState)
            << QStringLiteral("Tarnwell::Core::Identity::AuthenticationFailedException: The browser's answer did not "
                              "belong to the sign-in Tarnwell started, so it was refused. Sign in again.");
    }

    void failedSignInSavesNothing()
    {
        QFETCH(int, redirect);
        QFETCH(QString, error);
        FakeAuthority authority;
        authority.setRedirect(FakeAuthority::Redirect(redirect));
        SignInService service(accountFile(), false, settingsFor(authority, std::make_shared<ScriptedLauncher>()));
        QCOMPARE(settle(service.SignInAsync({})).errorText(), error);
        QVERIFY(entriesOf(m_folder->path()).isEmpty());
        QVERIFY(!logText().contains(QStringLiteral("Signed in")));
        QCOMPARE(authority.tokenRequests(QStringLiteral("authorization_code")), 0);
        checkNoSecretsLeaked(authority);
    }

    void cancelledSignInSavesNothing()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        launcher->behaviour = ScriptedLauncher::Behaviour::Ignore;
        SignInService service(accountFile(), false, settingsFor(authority, launcher));
        std::stop_source stop;
        QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
        QCOMPARE(settle(service.SignInAsync(stop.get_token())).errorText(),
                 QStringLiteral("Tarnwell::Core::OperationCanceledException: The sign-in was cancelled."));
        QCOMPARE(launcher->opened.size(), 1);
        QVERIFY(entriesOf(m_folder->path()).isEmpty());
        QVERIFY(!logText().contains(QStringLiteral("Signed in")));
    }

    void failedSaveLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<bool>("parentIsFile");
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("folder cannot be made") << true << QStringLiteral("its folder could not be created.");
        QTest::newRow("account file is a folder") << false << QString();
    }

    void failedSaveLeavesNoTemporaryFile()
    {
        QFETCH(bool, parentIsFile);
        QFETCH(QString, reasonStart);
        QString path;
        if (parentIsFile) {
            QFile blocker(m_folder->filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = m_folder->filePath(QStringLiteral("blocker/account.json"));
        } else {
            path = accountFile();
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        const QStringList before = entriesOf(m_folder->path());
        FakeAuthority authority;
        SignInService service(path, false, settingsFor(authority, std::make_shared<ScriptedLauncher>()));

        const QString error = settle(service.SignInAsync({})).errorText();
        const QString expected =
            QStringLiteral("Tarnwell::Core::IOException: The signed-in account could not be saved in \"") +
            QFileInfo(path).absoluteFilePath() + QStringLiteral("\": ") + reasonStart;
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        QCOMPARE(entriesOf(m_folder->path()), before);
        if (!parentIsFile)
            QCOMPARE(entriesOf(path), QStringList{QStringLiteral("inside")});
        QVERIFY(!logText().contains(QStringLiteral("Signed in")));
    }

    void signOutOfUndeletableFileFails()
    {
        QVERIFY(QDir().mkpath(accountFile() + QStringLiteral("/inside")));
        FakeAuthority authority;
        SignInService service(accountFile(), false, settingsFor(authority, std::make_shared<ScriptedLauncher>()));
        try {
            service.SignOut();
            QFAIL("signing out did not fail");
        } catch (const IOException &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("The remembered account in \"") + accountFile() +
                                                QStringLiteral("\" could not be deleted: ")),
                     qPrintable(error.message()));
        }
        QVERIFY(QFileInfo(accountFile()).isDir());
    }

    void unreachableKeyringIsSaidPlainly()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/tarnwell-bus"));
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("signInWithoutKeyring"), environment);
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
    }

    void accountsCompareByValue()
    {
        const SignInAccount ada{QStringLiteral("ada@contoso.example"), QStringLiteral("t1")};
        QCOMPARE(ada, (SignInAccount{QStringLiteral("ada@contoso.example"), QStringLiteral("t1")}));
        QVERIFY(ada != (SignInAccount{QStringLiteral("Ada@contoso.example"), QStringLiteral("t1")}));
        QVERIFY(ada != (SignInAccount{QStringLiteral("ada@contoso.example"), QStringLiteral("T1")}));
        QVERIFY(ada != (SignInAccount{QStringLiteral("ada@contoso.example"), std::nullopt}));
        QCOMPARE((SignInAccount{}), (SignInAccount{std::nullopt, std::nullopt}));
        QVERIFY((SignInAccount{QString(), std::nullopt}) != (SignInAccount{}));
        QCOMPARE(qHash(ada), qHash(SignInAccount{QStringLiteral("ada@contoso.example"), QStringLiteral("t1")}));
        const std::unordered_set<SignInAccount> accounts{ada, SignInAccount{}, ada};
        QCOMPARE(accounts.size(), std::size_t(2));
        QCOMPARE(ada.ToString(), QStringLiteral("SignInAccount { UserName = ada@contoso.example, TenantId = t1 }"));
        QCOMPARE(SignInAccount{}.ToString(), QStringLiteral("SignInAccount { UserName = , TenantId =  }"));
        QCOMPARE(SignInRequiredException().message(), QStringLiteral("Sign in to Tarnwell first."));
    }
};

TARNWELL_TEST_MAIN(SignInServiceTest)
#include "SignInServiceTest.moc"
