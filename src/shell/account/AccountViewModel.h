#pragma once

#include "core/identity/SignInAccount.h"
#include "core/identity/TokenCredential.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Core::Identity {
class IProfilePhotoService;
class ISignInService;
}

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Desktop::ViewModels {

// Who is signed in with Entra ID, what the account menu shows of it, the sign-in and
// sign-out commands, and the one token credential every Entra request of the program
// uses. The mode follows the UseAzureCli setting: the remembered browser sign-in, or the
// Azure command-line tool's own ("az login").
//
// The credential is made on first request and kept until a refresh, a sign-out or a
// successful sign-in drops it; a one-slot lock serialises making, reading and dropping
// it and the whole interactive sign-in.
//
// Everything runs on the UI thread except GetCredentialAsync, which may be called from
// any thread that runs a Qt event loop and touches no property. The services and the
// store must outlive the view model and every call in progress.
//
// Commands are invokable methods with their can-run properties, as in the other shell
// view models: signInCommand (with signInCancelCommand) and signOutCommand.
class AccountViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ IsSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString accountText READ AccountText NOTIFY accountTextChanged)
    // The optional texts read as empty while they are none.
    Q_PROPERTY(QString initials READ InitialsText NOTIFY initialsChanged)
    Q_PROPERTY(QByteArray photo READ PhotoBytes NOTIFY photoChanged)
    Q_PROPERTY(bool hasPhoto READ HasPhoto NOTIFY photoChanged)
    Q_PROPERTY(QString userName READ UserNameText NOTIFY userNameChanged)
    Q_PROPERTY(QString tenantText READ TenantTextOrEmpty NOTIFY tenantTextChanged)
    Q_PROPERTY(bool hasTenantText READ HasTenantText NOTIFY tenantTextChanged)
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(bool usesAzureCli READ UsesAzureCli NOTIFY usesAzureCliChanged)
    Q_PROPERTY(bool canSignIn READ CanSignIn NOTIFY canSignInChanged)
    Q_PROPERTY(bool canSignInCancel READ CanSignInCancel NOTIFY canSignInCancelChanged)
    Q_PROPERTY(bool canSignOut READ CanSignOut NOTIFY canSignOutChanged)

public:
    static constexpr const char16_t *NotSignedInText = u"Not signed in";
    static constexpr const char16_t *SignedInAsText = u"Signed in as ";
    static constexpr const char16_t *AzureCliText = u"Signed in through az login";
    static constexpr const char16_t *TenantPrefix = u"Tenant ";
    static constexpr const char16_t *SignInFailedPrefix = u"Sign in failed: ";
    static constexpr const char16_t *AzureCliSignInHint =
        u"Tarnwell is set to use az login. Run az login in a terminal to change who is signed in.";
    static constexpr const char16_t *AzureCliSignOutHint =
        u"Tarnwell is set to use az login. Run az logout in a terminal to sign out.";

    // Without a photo service no photo is ever fetched.
    AccountViewModel(Core::Identity::ISignInService &signIn, Settings::SettingsStore &store,
                     Core::Identity::IProfilePhotoService *photos, QObject *parent = nullptr);
    ~AccountViewModel() override;

    // The settings store it reads the mode and tenant from; the settings dialog edits it.
    Settings::SettingsStore &Store() const noexcept { return m_store; }

    bool IsSignedIn() const noexcept { return m_isSignedIn; }
    bool IsBusy() const noexcept { return m_isBusy; }
    const QString &AccountText() const noexcept { return m_accountText; }
    const std::optional<QString> &Initials() const noexcept { return m_initials; }
    const std::optional<QByteArray> &Photo() const noexcept { return m_photo; }
    bool HasPhoto() const noexcept { return m_photo.has_value(); }
    const std::optional<QString> &UserName() const noexcept { return m_userName; }
    const std::optional<QString> &TenantText() const noexcept { return m_tenantText; }
    const std::optional<QString> &Error() const noexcept { return m_error; }
    // The tool writes the short text of a failed refresh here.
    void SetError(std::optional<QString> error);
    // The store's current UseAzureCli.
    bool UsesAzureCli() const;

    QString InitialsText() const { return m_initials.value_or(QString()); }
    QByteArray PhotoBytes() const { return m_photo.value_or(QByteArray()); }
    QString UserNameText() const { return m_userName.value_or(QString()); }
    QString TenantTextOrEmpty() const { return m_tenantText.value_or(QString()); }
    bool HasTenantText() const noexcept { return m_tenantText.has_value(); }
    QString ErrorText() const { return m_error.value_or(QString()); }
    bool HasError() const noexcept { return m_error.has_value(); }

    // Reads the sign-in state afresh, dropping the cached credential first. Errors of
    // the sign-in service reach the caller.
    QCoro::Task<void> RefreshAsync(std::stop_token token = {});
    // The credential for Entra requests, made once and then kept. Its failures (such as
    // "Sign in to Tarnwell first." in browser mode with nobody signed in) reach the
    // caller, and nothing is kept then.
    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(std::stop_token token = {});
    QCoro::Task<void> ForgetCredentialAsync(std::stop_token token = {});

    // Up to two capital letters from the user name: "first.last@host" gives "FL".
    static std::optional<QString> InitialsOf(const std::optional<QString> &userName);

    bool CanSignIn() const noexcept { return !m_signingIn; }
    bool CanSignInCancel() const;
    bool CanSignOut() const noexcept { return !m_signingOut; }

    // The commands as the menu runs them: each starts its work and returns; a failure it
    // does not handle becomes the screen's unhandled error.
    Q_INVOKABLE void signInCommand();
    Q_INVOKABLE void signInCancelCommand();
    Q_INVOKABLE void signOutCommand();
    // The same work, completing when it has ended; nothing while the command runs.
    QCoro::Task<void> SignInCommandAsync();
    QCoro::Task<void> SignOutCommandAsync();

signals:
    void isSignedInChanged();
    void isBusyChanged();
    void accountTextChanged();
    void initialsChanged();
    // Also the change of hasPhoto.
    void photoChanged();
    void userNameChanged();
    void tenantTextChanged();
    void errorChanged();
    void usesAzureCliChanged();
    void canSignInChanged();
    void canSignInCancelChanged();
    void canSignOutChanged();

private:
    struct Cache;

    static QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCachedCredential(
        std::shared_ptr<Cache> cache, Core::Identity::ISignInService &signIn, const Settings::SettingsStore &store,
        std::stop_token token);
    static QCoro::Task<void> DropCachedCredential(std::shared_ptr<Cache> cache, std::stop_token token);
    QCoro::Task<void> SignInAsync(std::stop_token token);
    QCoro::Task<void> SignOutAsync();
    void SetSignedIn(const QString &accountText, const std::optional<Core::Identity::SignInAccount> &account);
    void SetSignedOut();
    QCoro::Task<void> LoadPhotoAsync(std::optional<QString> tenant);
    void SetPhoto(std::optional<QByteArray> photo);
    void SetBusy(bool busy);
    void RequeryCommands();

    Core::Identity::ISignInService &m_signIn;
    Settings::SettingsStore &m_store;
    Core::Identity::IProfilePhotoService *const m_photos;
    // The lock and the credential, shared with the calls in progress.
    const std::shared_ptr<Cache> m_cache;

    bool m_isSignedIn = false;
    bool m_isBusy = false;
    QString m_accountText;
    std::optional<QString> m_initials;
    std::optional<QByteArray> m_photo;
    std::optional<QString> m_userName;
    std::optional<QString> m_tenantText;
    std::optional<QString> m_error;
    int m_photoVersion = 0;

    bool m_signingIn = false;
    bool m_signingOut = false;
    std::optional<std::stop_source> m_signInStop;
    // The can-run flags as last announced.
    bool m_announcedCanSignIn = true;
    bool m_announcedCanSignInCancel = false;
    bool m_announcedCanSignOut = true;
};

}
