#include "shell/account/AccountViewModel.h"

#include "core/Errors.h"
#include "core/identity/IProfilePhotoService.h"
#include "core/identity/ISignInService.h"
#include "shell/account/AsyncLock.h"
#include "shell/errors/ErrorText.h"
#include "shell/settings/SettingsStore.h"
#include "shell/tasks/DetachedTask.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

using Core::Identity::IProfilePhotoService;
using Core::Identity::ISignInService;
using Core::Identity::SignInAccount;
using Core::Identity::SignInMode;
using Core::Identity::TokenCredential;
using Tasks::DetachedTask;

// What calls in progress share with the view model, so that a call still waiting for the
// lock never reaches into a view model that has gone.
struct AccountViewModel::Cache {
    AsyncLock Lock;
    // Read and written only while holding Lock.
    std::shared_ptr<TokenCredential> Credential;
};

namespace {

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

bool IsInitialsSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool StartsInitial(QChar c)
{
    return c.isLetter() || c.category() == QChar::Number_DecimalDigit;
}

}

QCoro::Task<std::shared_ptr<TokenCredential>> AccountViewModel::GetCachedCredential(std::shared_ptr<Cache> cache,
                                                                                     ISignInService &signIn,
                                                                                     const Settings::SettingsStore &store,
                                                                                     std::stop_token token)
{
    const AsyncLock::Held held = co_await cache->Lock.WaitAsync(token);
    if (!cache->Credential) {
        // The mode is read only here, so a changed setting counts from the next refresh.
        const SignInMode mode = store.Current().UseAzureCli ? SignInMode::AzureCli : SignInMode::Browser;
        std::shared_ptr<TokenCredential> made = co_await signIn.GetCredentialAsync(mode, token);
        cache->Credential = std::move(made);
    }
    // A copy: QCoro moves from any lvalue given to co_return, which would empty the cache.
    std::shared_ptr<TokenCredential> credential = cache->Credential;
    co_return credential;
}

QCoro::Task<void> AccountViewModel::DropCachedCredential(std::shared_ptr<Cache> cache, std::stop_token token)
{
    const AsyncLock::Held held = co_await cache->Lock.WaitAsync(token);
    cache->Credential.reset();
}

AccountViewModel::AccountViewModel(ISignInService &signIn, Settings::SettingsStore &store,
                                   IProfilePhotoService *photos, QObject *parent)
    : ViewModelBase(parent)
    , m_signIn(signIn)
    , m_store(store)
    , m_photos(photos)
    , m_cache(std::make_shared<Cache>())
    , m_accountText(Text(NotSignedInText))
{
}

AccountViewModel::~AccountViewModel() = default;

void AccountViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &AccountViewModel::errorChanged);
}

bool AccountViewModel::UsesAzureCli() const
{
    return m_store.Current().UseAzureCli;
}

QCoro::Task<void> AccountViewModel::RefreshAsync(std::stop_token token)
{
    const QPointer<AccountViewModel> self(this);
    ISignInService &signIn = m_signIn;
    co_await ForgetCredentialAsync(token);
    if (!self)
        co_return;
    emit usesAzureCliChanged();
    if (UsesAzureCli()) {
        SetSignedIn(Text(AzureCliText), std::nullopt);
        co_return;
    }
    const std::optional<SignInAccount> account = co_await signIn.GetAccountAsync(token);
    if (!self)
        co_return;
    if (account)
        SetSignedIn(Text(SignedInAsText) + account->UserName.value_or(QString()), account);
    else
        SetSignedOut();
}

QCoro::Task<std::shared_ptr<TokenCredential>> AccountViewModel::GetCredentialAsync(std::stop_token token)
{
    return GetCachedCredential(m_cache, m_signIn, m_store, std::move(token));
}

QCoro::Task<void> AccountViewModel::ForgetCredentialAsync(std::stop_token token)
{
    return DropCachedCredential(m_cache, std::move(token));
}

std::optional<QString> AccountViewModel::InitialsOf(const std::optional<QString> &userName)
{
    if (!userName || userName->trimmed().isEmpty())
        return std::nullopt;
    QString name = *userName;
    // "first.last@host": only the part before the host counts. A name that starts with
    // "@" keeps it, so its first part is skipped below.
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at > 0)
        name.truncate(at);

    QString initials;
    qsizetype partStart = -1;
    for (qsizetype i = 0; i <= name.size() && initials.size() < 2; ++i) {
        const bool separator = i == name.size() || IsInitialsSeparator(name[i]);
        if (!separator) {
            if (partStart < 0)
                partStart = i;
            continue;
        }
        if (partStart >= 0 && StartsInitial(name[partStart]))
            initials += name[partStart].toUpper();
        partStart = -1;
    }
    if (initials.isEmpty())
        return std::nullopt;
    return initials;
}

bool AccountViewModel::CanSignInCancel() const
{
    return m_signingIn && m_signInStop && !m_signInStop->stop_requested();
}

void AccountViewModel::signInCommand()
{
    DetachedTask::Start(SignInCommandAsync());
}

void AccountViewModel::signInCancelCommand()
{
    if (!CanSignInCancel())
        return;
    m_signInStop->request_stop();
    RequeryCommands();
}

void AccountViewModel::signOutCommand()
{
    DetachedTask::Start(SignOutCommandAsync());
}

QCoro::Task<void> AccountViewModel::SignInCommandAsync()
{
    if (!CanSignIn())
        co_return;
    const QPointer<AccountViewModel> self(this);
    m_signingIn = true;
    m_signInStop.emplace();
    const std::stop_token token = m_signInStop->get_token();
    RequeryCommands();
    std::exception_ptr failure;
    try {
        co_await SignInAsync(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_signingIn = false;
        m_signInStop.reset();
        RequeryCommands();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AccountViewModel::SignOutCommandAsync()
{
    if (!CanSignOut())
        co_return;
    const QPointer<AccountViewModel> self(this);
    m_signingOut = true;
    RequeryCommands();
    std::exception_ptr failure;
    try {
        co_await SignOutAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_signingOut = false;
        RequeryCommands();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AccountViewModel::SignInAsync(std::stop_token token)
{
    if (UsesAzureCli()) {
        SetError(Text(AzureCliSignInHint));
        co_return;
    }
    SetBusy(true);
    SetError(std::nullopt);
    const QPointer<AccountViewModel> self(this);
    const std::shared_ptr<Cache> cache = m_cache;
    ISignInService &signIn = m_signIn;
    bool cancelled = false;
    std::optional<QString> error;
    try {
        const AsyncLock::Held held = co_await cache->Lock.WaitAsync(token);
        const SignInAccount account = co_await signIn.SignInAsync(token);
        cache->Credential.reset();
        if (self)
            SetSignedIn(Text(SignedInAsText) + account.UserName.value_or(QString()), account);
    } catch (const Core::OperationCanceledException &) {
        cancelled = true;
    } catch (...) {
        error = Text(SignInFailedPrefix) + Errors::ErrorText::Short(std::current_exception());
    }
    if (!self)
        co_return;
    if (cancelled)
        SetError(std::nullopt);
    else if (error)
        SetError(std::move(error));
    SetBusy(false);
}

QCoro::Task<void> AccountViewModel::SignOutAsync()
{
    if (UsesAzureCli()) {
        SetError(Text(AzureCliSignOutHint));
        co_return;
    }
    const QPointer<AccountViewModel> self(this);
    ISignInService &signIn = m_signIn;
    co_await ForgetCredentialAsync();
    if (!self)
        co_return;
    signIn.SignOut();
    SetSignedOut();
}

void AccountViewModel::SetSignedIn(const QString &accountText, const std::optional<SignInAccount> &account)
{
    const std::optional<QString> settingTenant = m_store.Current().TenantId;
    std::optional<QString> tenant = settingTenant;
    if (!tenant && account)
        tenant = account->TenantId;
    const std::optional<QString> userName = account ? account->UserName : std::nullopt;

    SetProperty(m_accountText, accountText, &AccountViewModel::accountTextChanged);
    SetProperty(m_initials, InitialsOf(userName), &AccountViewModel::initialsChanged);
    SetProperty(m_userName, userName, &AccountViewModel::userNameChanged);
    SetProperty(m_tenantText, tenant ? std::optional<QString>(Text(TenantPrefix) + *tenant) : std::nullopt,
                &AccountViewModel::tenantTextChanged);
    SetError(std::nullopt);
    SetProperty(m_isSignedIn, true, &AccountViewModel::isSignedInChanged);
    // Nobody waits for the photo: it shows when it comes, and failures are its own.
    DetachedTask::Forget(LoadPhotoAsync(tenant));
}

void AccountViewModel::SetSignedOut()
{
    SetProperty(m_accountText, Text(NotSignedInText), &AccountViewModel::accountTextChanged);
    SetProperty(m_initials, std::nullopt, &AccountViewModel::initialsChanged);
    ++m_photoVersion;
    SetPhoto(std::nullopt);
    SetProperty(m_userName, std::nullopt, &AccountViewModel::userNameChanged);
    SetProperty(m_tenantText, std::nullopt, &AccountViewModel::tenantTextChanged);
    SetProperty(m_isSignedIn, false, &AccountViewModel::isSignedInChanged);
}

QCoro::Task<void> AccountViewModel::LoadPhotoAsync(std::optional<QString> tenant)
{
    const int version = ++m_photoVersion;
    SetPhoto(std::nullopt);
    if (!m_photos)
        co_return;
    const QPointer<AccountViewModel> self(this);
    IProfilePhotoService &photos = *m_photos;
    try {
        const std::shared_ptr<TokenCredential> credential = co_await GetCredentialAsync();
        std::optional<QByteArray> photo = co_await photos.GetMyPhotoAsync(credential, tenant);
        // A photo that comes after a newer load started, or after a sign-out, is dropped.
        if (self && m_photoVersion == version && m_isSignedIn)
            SetPhoto(std::move(photo));
    } catch (...) {
        // The photo is a decoration: without it the button shows the glyph.
    }
}

void AccountViewModel::SetPhoto(std::optional<QByteArray> photo)
{
    // Compared as the bytes' identity, not their content: a photo loaded anew is a change.
    const bool same = m_photo.has_value() == photo.has_value() && (!photo || m_photo->isSharedWith(*photo));
    if (same)
        return;
    m_photo = std::move(photo);
    emit photoChanged();
}

void AccountViewModel::SetBusy(bool busy)
{
    SetProperty(m_isBusy, busy, &AccountViewModel::isBusyChanged);
}

void AccountViewModel::RequeryCommands()
{
    if (std::exchange(m_announcedCanSignIn, CanSignIn()) != CanSignIn())
        emit canSignInChanged();
    if (std::exchange(m_announcedCanSignInCancel, CanSignInCancel()) != CanSignInCancel())
        emit canSignInCancelChanged();
    if (std::exchange(m_announcedCanSignOut, CanSignOut()) != CanSignOut())
        emit canSignOutChanged();
}

}
