#include "shell/account/AccountViewModel.h"

#include "core/Errors.h"
#include "core/identity/SignInRequiredException.h"
#include "shell/settings/SettingsStore.h"
#include "support/TestMain.h"

#include "AccountFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Testing;

namespace {

const SignInAccount Remembered{QStringLiteral("first.last@example.com"), QStringLiteral("tenant-account")};

std::optional<QString> Text(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// Asks for the credential on the thread it runs on, and says where it went on.
struct Asked {
    std::shared_ptr<TokenCredential> credential;
    QThread *resumedOn = nullptr;
};

QCoro::Task<Asked> AskFromThisThread(AccountViewModel *model)
{
    std::shared_ptr<TokenCredential> credential = co_await model->GetCredentialAsync();
    co_return Asked{std::move(credential), QThread::currentThread()};
}

// A thread with its own event loop that asks the view model for the credential.
class AskingThread
{
public:
    explicit AskingThread(AccountViewModel &model)
    {
        m_thread.start();
        m_home.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_home,
            [this, model = &model] {
                m_running.emplace(AskFromThisThread(model));
                m_started = true;
            },
            Qt::QueuedConnection);
    }

    ~AskingThread()
    {
        QMetaObject::invokeMethod(&m_home, [this] { m_running.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool Wait() const
    {
        return QTest::qWaitFor([this] { return m_started.load() && m_running->Done(); }, 10000);
    }
    const Running<Asked> &Outcome() const { return *m_running; }
    QThread *Thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject m_home;
    std::atomic<bool> m_started = false;
    std::optional<Running<Asked>> m_running;
};

}

class AccountViewModelTest : public QObject, private AccountFixture
{
    Q_OBJECT

private:

    void Settings(bool useAzureCli, std::optional<QString> tenantId = std::nullopt)
    {
        DesktopSettings settings = m_store->Current();
        settings.UseAzureCli = useAzureCli;
        settings.TenantId = std::move(tenantId);
        m_store->Save(settings);
    }

    AccountViewModel &Model() { return *m_model; }

    void Refresh()
    {
        Running<void> refresh(Model().RefreshAsync());
        QVERIFY(refresh.Wait());
        QVERIFY(!refresh.Error());
    }

    // Signed in with the remembered account and its photo request answered.
    void SignedInWithPhoto(const QByteArray &photo)
    {
        m_signIn->account = Remembered;
        Refresh();
        QTRY_COMPARE(m_photos->requests.size(), 1);
        m_photos->Answer(0, photo);
        QTRY_VERIFY(Model().HasPhoto());
    }

private slots:
    void init() { SetUpAccount(); }

    void cleanup()
    {
        OpenGates();
        TearDownAccount();
    }

    void startsSignedOut()
    {
        QCOMPARE(Model().IsSignedIn(), false);
        QCOMPARE(Model().IsBusy(), false);
        QCOMPARE(Model().AccountText(), QStringLiteral("Not signed in"));
        QCOMPARE(Model().Initials(), std::nullopt);
        QCOMPARE(Model().Photo(), std::nullopt);
        QCOMPARE(Model().HasPhoto(), false);
        QCOMPARE(Model().UserName(), std::nullopt);
        QCOMPARE(Model().TenantText(), std::nullopt);
        QCOMPARE(Model().Error(), std::nullopt);
        QVERIFY(Model().CanSignIn());
        QVERIFY(!Model().CanSignInCancel());
        QVERIFY(Model().CanSignOut());
        QCOMPARE(m_signIn->accountCalls, 0);
    }

    void refreshWithAzureCliAsksNoAccount()
    {
        m_signIn->account = Remembered;
        Settings(true);
        QSignalSpy usesAzureCli(&Model(), &AccountViewModel::usesAzureCliChanged);
        Refresh();
        QCOMPARE(usesAzureCli.count(), 1);
        QVERIFY(Model().UsesAzureCli());
        QCOMPARE(Model().AccountText(), QStringLiteral("Signed in through az login"));
        QCOMPARE(Model().IsSignedIn(), true);
        QCOMPARE(Model().UserName(), std::nullopt);
        QCOMPARE(Model().Initials(), std::nullopt);
        QCOMPARE(Model().TenantText(), std::nullopt);
        QCOMPARE(m_signIn->accountCalls, 0);
        // The photo is asked for with the az login credential and no tenant.
        QTRY_COMPARE(m_photos->requests.size(), 1);
        QCOMPARE(m_photos->requests[0].tenant, std::nullopt);
        QCOMPARE(m_signIn->Modes(), QList<SignInMode>{SignInMode::AzureCli});
    }

    void refreshShowsTenantInUse_data()
    {
        QTest::addColumn<OptionalText>("setting");
        QTest::addColumn<OptionalText>("accountTenant");
        QTest::addColumn<OptionalText>("tenantText");
        QTest::addColumn<OptionalText>("photoTenant");

        QTest::newRow("setting over account") << Text("tenant-setting") << Text("tenant-account")
                                              << Text("Tenant tenant-setting") << Text("tenant-setting");
        QTest::newRow("account's own") << Text(nullptr) << Text("tenant-account") << Text("Tenant tenant-account")
                                       << Text("tenant-account");
        QTest::newRow("neither") << Text(nullptr) << Text(nullptr) << Text(nullptr) << Text(nullptr);
    }

    void refreshShowsTenantInUse()
    {
        QFETCH(OptionalText, setting);
        QFETCH(OptionalText, accountTenant);
        QFETCH(OptionalText, tenantText);
        QFETCH(OptionalText, photoTenant);

        Settings(false, setting);
        m_signIn->account = SignInAccount{QStringLiteral("first.last@example.com"), accountTenant};
        QSignalSpy signedIn(&Model(), &AccountViewModel::isSignedInChanged);
        Refresh();
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(Model().AccountText(), QStringLiteral("Signed in as first.last@example.com"));
        QCOMPARE(Model().UserName(), Text("first.last@example.com"));
        QCOMPARE(Model().Initials(), Text("FL"));
        QCOMPARE(Model().TenantText(), tenantText);
        QCOMPARE(Model().HasTenantText(), tenantText.has_value());
        QCOMPARE(Model().IsSignedIn(), true);
        QCOMPARE(m_signIn->accountCalls, 1);

        QTRY_COMPARE(m_photos->requests.size(), 1);
        QCOMPARE(m_photos->requests[0].tenant, photoTenant);
        QSignalSpy photo(&Model(), &AccountViewModel::photoChanged);
        m_photos->Answer(0, QByteArray("png bytes"));
        QTRY_COMPARE(photo.count(), 1);
        QCOMPARE(Model().Photo(), std::optional<QByteArray>("png bytes"));
        QVERIFY(Model().HasPhoto());
        QCOMPARE(Model().PhotoBytes(), QByteArray("png bytes"));
    }

    void refreshWithoutAccountSignsOutAndKeepsError()
    {
        SignedInWithPhoto("photo");
        Model().SetError(QStringLiteral("Earlier trouble."));
        m_signIn->account.reset();
        Refresh();
        QCOMPARE(Model().IsSignedIn(), false);
        QCOMPARE(Model().AccountText(), QStringLiteral("Not signed in"));
        QCOMPARE(Model().Initials(), std::nullopt);
        QCOMPARE(Model().Photo(), std::nullopt);
        QCOMPARE(Model().UserName(), std::nullopt);
        QCOMPARE(Model().TenantText(), std::nullopt);
        QCOMPARE(Model().Error(), Text("Earlier trouble."));
    }

    void refreshStopsWithItsToken()
    {
        m_signIn->accountGate.emplace();
        Running<void> refresh(Model().RefreshAsync());
        QTRY_COMPARE(m_signIn->accountCalls, 1);
        std::stop_source stop;
        m_signIn->account = Remembered;
        // A refresh stopped while the service reads the account ends with the stop.
        Running<void> stopped(Model().RefreshAsync(stop.get_token()));
        QTRY_COMPARE(m_signIn->accountCalls, 2);
        stop.request_stop();
        QVERIFY(stopped.Wait());
        QVERIFY(stopped.FailedWith<OperationCanceledException>());
        m_signIn->accountGate->Open();
        QVERIFY(refresh.Wait());
        QVERIFY(!refresh.Error());
        QVERIFY(Model().IsSignedIn());
    }

    void onlyTheLatestPhotoLoadShows()
    {
        m_signIn->account = Remembered;
        Refresh();
        Refresh();
        QTRY_COMPARE(m_photos->requests.size(), 2);
        m_photos->Answer(1, QByteArray("second"));
        QTRY_COMPARE(Model().Photo(), std::optional<QByteArray>("second"));
        m_photos->Answer(0, QByteArray("first"));
        QTest::qWait(50);
        QCOMPARE(Model().Photo(), std::optional<QByteArray>("second"));
    }

    void photoArrivingAfterSignOutIsDropped()
    {
        m_signIn->account = Remembered;
        Refresh();
        QTRY_COMPARE(m_photos->requests.size(), 1);
        Running<void> signOut(Model().SignOutCommandAsync());
        QVERIFY(signOut.Wait());
        QVERIFY(!signOut.Error());
        QCOMPARE(Model().IsSignedIn(), false);
        m_photos->Answer(0, QByteArray("late"));
        QTest::qWait(50);
        QCOMPARE(Model().Photo(), std::nullopt);
        QVERIFY(!Model().HasPhoto());
    }

    void photoFailuresAndAbsenceLeaveNoPhoto()
    {
        m_signIn->account = Remembered;
        Refresh();
        QTRY_COMPARE(m_photos->requests.size(), 1);
        m_photos->Fail(0, std::make_exception_ptr(IOException(QStringLiteral("Graph is down."))));
        QTest::qWait(50);
        QCOMPARE(Model().Photo(), std::nullopt);
        QCOMPARE(Model().Error(), std::nullopt);

        // A credential that cannot be made is a photo failure too: swallowed.
        m_signIn->credentialGate.emplace();
        Refresh();
        QTRY_COMPARE(m_signIn->credentialCalls.load(), 2);
        m_signIn->account.reset();
        m_signIn->credentialGate->Open();
        QTest::qWait(50);
        QCOMPARE(m_photos->requests.size(), 1);
        QVERIFY(Model().IsSignedIn());
        QCOMPARE(Model().Photo(), std::nullopt);
        QCOMPARE(Model().Error(), std::nullopt);
        m_signIn->credentialGate.reset();

        // Without a photo service nothing is fetched.
        AccountViewModel withoutPhotos(*m_signIn, *m_store, nullptr);
        m_signIn->account = Remembered;
        const int asked = m_signIn->credentialCalls;
        Running<void> noPhoto(withoutPhotos.RefreshAsync());
        QVERIFY(noPhoto.Wait());
        QVERIFY(withoutPhotos.IsSignedIn());
        QTest::qWait(20);
        QCOMPARE(m_signIn->credentialCalls.load(), asked);
        QCOMPARE(withoutPhotos.Photo(), std::nullopt);
    }

    void signInShowsTheNewAccountAndDropsTheCredential()
    {
        m_signIn->account = Remembered;
        Running<std::shared_ptr<TokenCredential>> before(Model().GetCredentialAsync());
        QVERIFY(before.Wait());
        Model().SetError(QStringLiteral("Earlier trouble."));

        m_signIn->signInGate.emplace();
        QSignalSpy busy(&Model(), &AccountViewModel::isBusyChanged);
        Model().signInCommand();
        QVERIFY(Model().IsBusy());
        QCOMPARE(Model().Error(), std::nullopt);
        QVERIFY(!Model().CanSignIn());
        QVERIFY(Model().CanSignInCancel());
        QTRY_COMPARE(m_signIn->signInCalls, 1);
        // Started again while it runs: nothing happens.
        Model().signInCommand();
        m_signIn->signInGate->Open();
        QTRY_VERIFY(!Model().IsBusy());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(m_signIn->signInCalls, 1);
        QVERIFY(Model().CanSignIn());
        QVERIFY(!Model().CanSignInCancel());
        QVERIFY(Model().IsSignedIn());
        QCOMPARE(Model().AccountText(), QStringLiteral("Signed in as new.user@example.com"));
        QCOMPARE(Model().Initials(), Text("NU"));
        QCOMPARE(Model().TenantText(), Text("Tenant tenant-new"));

        Running<std::shared_ptr<TokenCredential>> after(Model().GetCredentialAsync());
        QVERIFY(after.Wait());
        QVERIFY(*after.Value() != *before.Value());
    }

    void cancellingSignInLeavesStateAsItWas()
    {
        m_signIn->signInGate.emplace();
        QSignalSpy canCancel(&Model(), &AccountViewModel::canSignInCancelChanged);
        Model().signInCommand();
        QTRY_COMPARE(m_signIn->signInCalls, 1);
        QVERIFY(Model().CanSignInCancel());
        Model().signInCancelCommand();
        QVERIFY(!Model().CanSignInCancel());
        QTRY_VERIFY(!Model().IsBusy());
        QCOMPARE(canCancel.count(), 2);
        QCOMPARE(Model().Error(), std::nullopt);
        QCOMPARE(Model().IsSignedIn(), false);
        QCOMPARE(Model().AccountText(), QStringLiteral("Not signed in"));
        QVERIFY(Model().CanSignIn());
        QCOMPARE(m_photos->requests.size(), 0);
    }

    void cancellingWhileWaitingForTheLock()
    {
        // A credential being made holds the lock; the sign-in waits for it.
        m_signIn->account = Remembered;
        m_signIn->credentialGate.emplace();
        Running<std::shared_ptr<TokenCredential>> credential(Model().GetCredentialAsync());
        QTRY_COMPARE(m_signIn->credentialCalls.load(), 1);
        Model().signInCommand();
        QVERIFY(Model().IsBusy());
        QTest::qWait(20);
        QCOMPARE(m_signIn->signInCalls, 0);
        Model().signInCancelCommand();
        QTRY_VERIFY(!Model().IsBusy());
        QCOMPARE(Model().Error(), std::nullopt);
        QCOMPARE(m_signIn->signInCalls, 0);
        m_signIn->credentialGate->Open();
        QVERIFY(credential.Wait());
        QVERIFY(!credential.Error());
    }

    void signInFailureShowsShortText()
    {
        m_signIn->signInFailure = std::make_exception_ptr(IOException(QStringLiteral("The browser went away.")));
        Running<void> signIn(Model().SignInCommandAsync());
        QVERIFY(signIn.Wait());
        QVERIFY(!signIn.Error());
        QCOMPARE(Model().Error(), Text("Sign in failed: The browser went away."));
        QCOMPARE(Model().IsBusy(), false);
        QCOMPARE(Model().IsSignedIn(), false);
        QVERIFY(Model().CanSignIn());
    }

    void azureCliModeOnlyHints_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("hint");
        QTest::newRow("sign in") << true
                                 << QStringLiteral("Tarnwell is set to use az login. Run az login in a terminal to "
                                                   "change who is signed in.");
        QTest::newRow("sign out") << false
                                  << QStringLiteral(
                                         "Tarnwell is set to use az login. Run az logout in a terminal to sign out.");
    }

    void azureCliModeOnlyHints()
    {
        QFETCH(bool, signIn);
        QFETCH(QString, hint);
        Settings(true);
        Refresh();
        QSignalSpy busy(&Model(), &AccountViewModel::isBusyChanged);
        Running<void> command(signIn ? Model().SignInCommandAsync() : Model().SignOutCommandAsync());
        QVERIFY(command.Wait());
        QVERIFY(!command.Error());
        QCOMPARE(Model().Error(), std::optional<QString>(hint));
        QCOMPARE(busy.count(), 0);
        QVERIFY(Model().IsSignedIn());
        QCOMPARE(Model().AccountText(), QStringLiteral("Signed in through az login"));
        QCOMPARE(m_signIn->signInCalls, 0);
        QCOMPARE(m_signIn->signOutCalls, 0);
    }

    void signOutForgetsAndKeepsError()
    {
        SignedInWithPhoto("photo");
        Running<std::shared_ptr<TokenCredential>> before(Model().GetCredentialAsync());
        QVERIFY(before.Wait());
        Model().SetError(QStringLiteral("Earlier trouble."));
        Running<void> signOut(Model().SignOutCommandAsync());
        QVERIFY(signOut.Wait());
        QVERIFY(!signOut.Error());
        QCOMPARE(m_signIn->signOutCalls, 1);
        QCOMPARE(Model().IsSignedIn(), false);
        QCOMPARE(Model().Photo(), std::nullopt);
        QCOMPARE(Model().Error(), Text("Earlier trouble."));
        // The credential went with the account: the next request asks again and fails.
        const int asked = m_signIn->credentialCalls;
        Running<std::shared_ptr<TokenCredential>> after(Model().GetCredentialAsync());
        QVERIFY(after.Wait());
        QCOMPARE(m_signIn->credentialCalls.load(), asked + 1);
        QVERIFY(after.FailedWith<SignInRequiredException>());
    }

    void signOutFailureReachesTheScreen()
    {
        m_signIn->account = Remembered;
        Refresh();
        m_signIn->signOutFailure = std::make_exception_ptr(IOException(QStringLiteral("The file is in use.")));
        Running<void> signOut(Model().SignOutCommandAsync());
        QVERIFY(signOut.Wait());
        QVERIFY(signOut.FailedWith<IOException>());
        QVERIFY(Model().IsSignedIn());
        QVERIFY(Model().CanSignOut());
    }

    void credentialIsMadeOnceAndKept()
    {
        m_signIn->account = Remembered;
        Running<std::shared_ptr<TokenCredential>> first(Model().GetCredentialAsync());
        QVERIFY(first.Wait());
        Running<std::shared_ptr<TokenCredential>> second(Model().GetCredentialAsync());
        QVERIFY(second.Wait());
        QCOMPARE(m_signIn->credentialCalls.load(), 1);
        QVERIFY(*first.Value() == *second.Value());
        QCOMPARE(m_signIn->Modes(), QList<SignInMode>{SignInMode::Browser});

        // The mode is read when a credential is made: a changed setting counts only
        // after the next refresh.
        Settings(true);
        Running<std::shared_ptr<TokenCredential>> kept(Model().GetCredentialAsync());
        QVERIFY(kept.Wait());
        QVERIFY(*kept.Value() == *first.Value());
        Refresh();
        QTRY_COMPARE(m_signIn->credentialCalls.load(), 2); // the photo load asks for it
        Running<std::shared_ptr<TokenCredential>> remade(Model().GetCredentialAsync());
        QVERIFY(remade.Wait());
        QCOMPARE(m_signIn->credentialCalls.load(), 2);
        QCOMPARE(dynamic_cast<FakeCredential &>(**remade.Value()).Mode, SignInMode::AzureCli);
    }

    void failedCredentialIsNotKept()
    {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            Running<std::shared_ptr<TokenCredential>> credential(Model().GetCredentialAsync());
            QVERIFY(credential.Wait());
            QVERIFY(credential.FailedWith<SignInRequiredException>());
            QCOMPARE(credential.ErrorMessage(), QStringLiteral("Sign in to Tarnwell first."));
            QCOMPARE(m_signIn->credentialCalls.load(), attempt);
        }
    }

    void credentialRequestsFromTwoThreadsShareOne()
    {
        m_signIn->account = Remembered;
        m_signIn->credentialGate.emplace();
        AskingThread first(Model());
        AskingThread second(Model());
        QTRY_COMPARE(m_signIn->credentialCalls.load(), 1);
        QTest::qWait(50);
        m_signIn->credentialGate->Open();
        QVERIFY(first.Wait());
        QVERIFY(second.Wait());
        QVERIFY(!first.Outcome().Error());
        QVERIFY(!second.Outcome().Error());
        QCOMPARE(m_signIn->credentialCalls.load(), 1);
        QVERIFY(first.Outcome().Value()->credential);
        QVERIFY(first.Outcome().Value()->credential == second.Outcome().Value()->credential);
        QCOMPARE(first.Outcome().Value()->resumedOn, first.Thread());
        QCOMPARE(second.Outcome().Value()->resumedOn, second.Thread());
    }

    void credentialWaitCanBeStopped()
    {
        m_signIn->account = Remembered;
        m_signIn->signInGate.emplace();
        Model().signInCommand();
        QTRY_COMPARE(m_signIn->signInCalls, 1);
        std::stop_source stop;
        Running<std::shared_ptr<TokenCredential>> waiting(Model().GetCredentialAsync(stop.get_token()));
        QTest::qWait(20);
        QVERIFY(!waiting.Done());
        stop.request_stop();
        QVERIFY(waiting.Wait());
        QVERIFY(waiting.FailedWith<OperationCanceledException>());
        QCOMPARE(m_signIn->credentialCalls.load(), 0);
        // The lock was not taken by the stopped wait: after the sign-in it is free.
        m_signIn->signInGate->Open();
        QTRY_VERIFY(!Model().IsBusy());
        Running<std::shared_ptr<TokenCredential>> later(Model().GetCredentialAsync());
        QVERIFY(later.Wait());
        QVERIFY(!later.Error());
    }

    void initialsOf_data()
    {
        QTest::addColumn<OptionalText>("name");
        QTest::addColumn<OptionalText>("initials");
        QTest::newRow("none") << Text(nullptr) << Text(nullptr);
        QTest::newRow("empty") << Text("") << Text(nullptr);
        QTest::newRow("blanks") << Text("   ") << Text(nullptr);
        QTest::newRow("dot") << Text("first.last") << Text("FL");
        QTest::newRow("blank") << Text("First Last") << Text("FL");
        QTest::newRow("hyphen") << Text("first-last") << Text("FL");
        QTest::newRow("with host") << Text("first.last@example.com") << Text("FL");
        QTest::newRow("blank with host") << Text("First Last@example.com") << Text("FL");
        QTest::newRow("underscore") << Text("a_b") << Text("AB");
        QTest::newRow("three parts") << Text("anna.b.c") << Text("AB");
        QTest::newRow("one part") << Text("admin@example.com") << Text("A");
        QTest::newRow("digit") << Text("7eleven.shop") << Text("7S");
        QTest::newRow("leading at") << Text("@first.last") << Text("L");
        QTest::newRow("symbol parts skipped") << Text("#ops.+x.dev.team") << Text("DT");
        QTest::newRow("only separators") << Text(". _-") << Text(nullptr);
        QTest::newRow("doubled separators") << Text("..first__last") << Text("FL");
        QTest::newRow("not ascii") << Text("élodie.ömer") << Text("ÉÖ");
    }

    void initialsOf()
    {
        QFETCH(OptionalText, name);
        QFETCH(OptionalText, initials);
        QCOMPARE(AccountViewModel::InitialsOf(name), initials);
    }

    void changesAreNotifiedOnlyOnRealChange()
    {
        QSignalSpy error(&Model(), &AccountViewModel::errorChanged);
        Model().SetError(QStringLiteral("Same."));
        Model().SetError(QStringLiteral("Same."));
        Model().SetError(std::nullopt);
        QCOMPARE(error.count(), 2);

        m_signIn->account = Remembered;
        Refresh();
        QSignalSpy accountText(&Model(), &AccountViewModel::accountTextChanged);
        QSignalSpy signedIn(&Model(), &AccountViewModel::isSignedInChanged);
        QSignalSpy usesAzureCli(&Model(), &AccountViewModel::usesAzureCliChanged);
        Refresh();
        QCOMPARE(accountText.count(), 0);
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(usesAzureCli.count(), 1);
    }
};

TARNWELL_TEST_MAIN(AccountViewModelTest)
#include "AccountViewModelTest.moc"
