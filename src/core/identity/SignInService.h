#pragma once

#include "core/identity/AuthenticationRecord.h"
#include "core/identity/ISignInService.h"
#include "core/identity/OAuthClient.h"

#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace Tarnwell::Core::Identity {

class BrowserSignInCredential;
class IBrowserLauncher;

// Where and as whom the browser sign-in signs in, and how it reaches the user. The
// program takes the build's settings; tests point it at a loopback authority.
struct SignInSettings {
    OAuthClientOptions Client;
    std::shared_ptr<IBrowserLauncher> Launcher;
    std::chrono::milliseconds BrowserTimeout{std::chrono::minutes(5)};

    // The build's authority and client id, and the system's browser.
    static SignInSettings FromBuild();
};

// The Entra sign-in over the program's own identity layer: the browser sign-in, whose
// authentication record (who signed in, no tokens) is remembered in the account file
// and whose tokens the token cache keeps in the OS secure store, and the Azure
// command-line tool's sign-in, for which nothing is kept.
//
// The service keeps no state in memory: every operation reads the account file afresh,
// and every GetCredentialAsync makes new credentials. The file is read and written on
// the thread pool; it is replaced through a temporary file beside it, so a reader sees
// the old record or the new one, never half of one.
class SignInService final : public ISignInService
{
public:
    // The one scope of the interactive sign-in: Azure Resource Manager's, from the build's
    // Resource Manager address.
    static QString ResourceManagerScope();
    static constexpr const char *TokenCacheName = "tarnwell";
    static constexpr std::chrono::seconds AzureCliTimeout{60};

    // The automatic-browser flag: when on, a browser credential asked for with no
    // remembered account signs in on the spot, and may open the browser by itself when
    // a token request needs the user; the program keeps it off.
    SignInService(QString accountFile, bool automaticBrowser, SignInSettings settings = SignInSettings::FromBuild());
    ~SignInService() override;

    const QString &AccountFile() const noexcept { return m_accountFile; }
    bool AutomaticBrowser() const noexcept { return m_automaticBrowser; }

    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(SignInMode mode, std::stop_token token) override;
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token token) override;
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token token) override;
    bool SignOut() override;

private:
    std::shared_ptr<BrowserSignInCredential> CreateBrowserCredential(std::optional<AuthenticationRecord> record) const;
    QCoro::Task<AuthenticationRecord> AuthenticateAndSaveAsync(std::shared_ptr<BrowserSignInCredential> credential,
                                                               std::stop_token token);
    static bool IsSecureStoreFailure(const std::exception &error);
    QCoro::Task<std::optional<AuthenticationRecord>> LoadRecordAsync(std::stop_token token);
    QCoro::Task<> SaveRecordAsync(AuthenticationRecord record, std::stop_token token);
    static SignInAccount ToAccount(const AuthenticationRecord &record);

    const QString m_accountFile;
    const bool m_automaticBrowser;
    const std::shared_ptr<const OAuthClient> m_client;
    const std::shared_ptr<IBrowserLauncher> m_launcher;
    const std::chrono::milliseconds m_browserTimeout;
};

}
