#pragma once

#include "app/pick/DatabaseChoiceList.h"
#include "core/SecretText.h"
#include "runner/SharedList.h"
#include "shell/viewmodels/ViewModelBase.h"
#include "sql/SqlTarget.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwell::Fanwick::Desktop::Services {
class FanwickServices;
}

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The add-databases dialog: finds databases in Azure (those the signed-in account can
// see) or on one server (through its master database), hides those the list holds
// already, lets the user tick some or type one by name, tests the connection when exactly
// one is being added, and yields the picked targets in Picked once IsDone turns true.
//
// One instance per opening of the dialog. UI thread only; the service calls it awaits
// resume there. The listing and the pick may outlive a closed window only until their
// cancellation lands, and if the view model is deleted first they end without touching it.
//
// Commands are invokable methods with their can-run properties, as in the shell's view
// models: listCommand with listCancelCommand, pickCommand with pickCancelCommand,
// tickAllCommand. The C++ forms complete when the work has ended.
class PickDatabaseViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title CONSTANT)
    Q_PROPERTY(bool isAzure READ IsAzure WRITE SetIsAzure NOTIFY isAzureChanged)
    Q_PROPERTY(QString serverName READ ServerName WRITE SetServerName NOTIFY serverNameChanged)
    Q_PROPERTY(bool useWindows READ UseWindows WRITE SetUseWindows NOTIFY useWindowsChanged)
    Q_PROPERTY(bool useEntra READ UseEntra WRITE SetUseEntra NOTIFY useEntraChanged)
    Q_PROPERTY(bool useSqlLogin READ UseSqlLogin WRITE SetUseSqlLogin NOTIFY useSqlLoginChanged)
    Q_PROPERTY(QString userName READ UserName WRITE SetUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString password READ PasswordText WRITE SetPasswordText NOTIFY passwordChanged)
    Q_PROPERTY(bool rememberPassword READ RememberPassword WRITE SetRememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(bool trustServerCertificate READ TrustServerCertificate WRITE SetTrustServerCertificate NOTIFY
                   trustServerCertificateChanged)
    Q_PROPERTY(QString databaseName READ DatabaseName WRITE SetDatabaseName NOTIFY databaseNameChanged)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::ViewModels::DatabaseChoiceList *choices READ ChoicesModel CONSTANT)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    // The optional texts read as empty while they are none.
    Q_PROPERTY(QString status READ StatusText NOTIFY statusChanged)
    Q_PROPERTY(bool hasStatus READ HasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(bool isDone READ IsDone NOTIFY isDoneChanged)
    Q_PROPERTY(bool canList READ CanList NOTIFY canListChanged)
    Q_PROPERTY(bool canListCancel READ CanListCancel NOTIFY canListChanged)
    Q_PROPERTY(bool canPick READ CanPick NOTIFY canPickChanged)
    Q_PROPERTY(bool canPickCancel READ CanPickCancel NOTIFY canPickChanged)

public:
    // Whether an Entra account is signed in now (the account view model's IsSignedIn).
    using SignedInCheck = std::function<bool()>;

    static constexpr const char16_t *TypeServerText = u"Type the server's name.";
    static constexpr const char16_t *TypeLoginText = u"Type the SQL login's name.";
    static constexpr const char16_t *TypePasswordText = u"Type the password.";
    static constexpr const char16_t *SignInFirstText = u"Sign in first to list your Azure SQL databases.";
    static constexpr const char16_t *TickAzureText = u"Tick the databases to add.";
    static constexpr const char16_t *TickServerText = u"Tick the databases to add, or type one's name.";
    static constexpr const char16_t *FindingAzureText = u"Finding your Azure SQL databases...";
    static constexpr const char16_t *NoneFoundText = u"No databases found that are not in the list already.";
    static constexpr const char16_t *CertificateAdvice =
        u" If the server is on your own network, tick Trust the server's certificate and try again.";
    static constexpr const char16_t *TypeNameAdvice = u" You can type the database's name instead.";

    // The model target, when given, fills the server part (its password excepted: a
    // target has none). The services and the check must outlive the view model.
    // ArgumentException when the signed-in check is empty.
    PickDatabaseViewModel(const Services::FanwickServices &services, QString title,
                          std::optional<Sql::SqlTarget> model, SharedList<Sql::SqlTarget> existing,
                          SignedInCheck isSignedIn, QObject *parent = nullptr);
    ~PickDatabaseViewModel() override;

    const QString &Title() const noexcept { return m_title; }

    bool IsAzure() const noexcept { return m_isAzure; }
    void SetIsAzure(bool azure);
    const QString &ServerName() const noexcept { return m_serverName; }
    // An Azure SQL host typed while Windows sign-in is chosen switches the choice to Entra.
    void SetServerName(const QString &name);
    // The three sign-in flags are one choice: turning one on turns the other two off;
    // turning one off changes nothing else, so all three may be off (then Entra).
    bool UseWindows() const noexcept { return m_useWindows; }
    void SetUseWindows(bool use);
    bool UseEntra() const noexcept { return m_useEntra; }
    void SetUseEntra(bool use);
    bool UseSqlLogin() const noexcept { return m_useSqlLogin; }
    void SetUseSqlLogin(bool use);
    const QString &UserName() const noexcept { return m_userName; }
    void SetUserName(const QString &name);
    // As typed; zeroed with the view model and emptied after a successful pick.
    const Core::SecretText &Password() const noexcept { return m_password; }
    void SetPassword(const Core::SecretText &password);
    QString PasswordText() const { return m_password.revealQString(); }
    void SetPasswordText(const QString &password) { SetPassword(Core::SecretText::fromQString(password)); }
    bool RememberPassword() const noexcept { return m_rememberPassword; }
    void SetRememberPassword(bool remember);
    bool TrustServerCertificate() const noexcept { return m_trustServerCertificate; }
    void SetTrustServerCertificate(bool trust);
    const QString &DatabaseName() const noexcept { return m_databaseName; }
    void SetDatabaseName(const QString &name);

    DatabaseChoiceList &Choices() noexcept { return m_choices; }
    const DatabaseChoiceList &Choices() const noexcept { return m_choices; }
    DatabaseChoiceList *ChoicesModel() noexcept { return &m_choices; }

    bool IsBusy() const noexcept { return m_isBusy; }
    const std::optional<QString> &Status() const noexcept { return m_status; }
    QString StatusText() const { return m_status.value_or(QString()); }
    bool HasStatus() const noexcept { return m_status.has_value(); }
    const std::optional<QString> &Error() const noexcept { return m_error; }
    QString ErrorText() const { return m_error.value_or(QString()); }
    bool HasError() const noexcept { return m_error.has_value(); }
    bool IsDone() const noexcept { return m_isDone; }
    // The picked targets; set just before IsDone turns true, empty until then.
    const SharedList<Sql::SqlTarget> &Picked() const noexcept { return m_picked; }

    bool CanList() const noexcept { return !m_listStop.has_value(); }
    bool CanListCancel() const noexcept { return m_listStop.has_value(); }
    bool CanPick() const noexcept { return !m_pickStop.has_value(); }
    bool CanPickCancel() const noexcept { return m_pickStop.has_value(); }

    // Commands. Each does nothing while it cannot run; a failure the work does not turn
    // into Error becomes the screen's unhandled error.
    Q_INVOKABLE void listCommand();
    Q_INVOKABLE void listCancelCommand();
    Q_INVOKABLE void tickAllCommand() { TickAll(); }
    Q_INVOKABLE void pickCommand();
    Q_INVOKABLE void pickCancelCommand();
    QCoro::Task<void> ListCommandAsync();
    QCoro::Task<void> PickCommandAsync();

    // Fills Choices from the chosen source; problems end in Error.
    QCoro::Task<void> ListAsync(std::stop_token token);
    // Ticks every choice when one is unticked, else unticks them all.
    void TickAll();
    // Collects the targets and, when they pass, finishes the dialog.
    QCoro::Task<void> PickAsync(std::stop_token token);
    // The connection test, and when it fails the question whether to use the database
    // anyway; true when the target may be added. False, asking nothing, once cancelled.
    QCoro::Task<bool> TestAsync(Sql::SqlTarget target, std::stop_token token);
    // The SQL login's name and password step: keeps a typed password (the secure store's
    // problem goes to Status), or finds a known one. False when it set Error.
    QCoro::Task<bool> TakePasswordAsync();

    // The target for a database on the typed server with the chosen sign-in. An Azure host
    // never gets Windows sign-in or a trusted certificate.
    Sql::SqlTarget ServerTarget(const QString &database) const;
    // The text for a failed listing (listing true) or connection test.
    QString Failure(std::exception_ptr error, bool listing) const;
    // Whether the list holds that database already (server and name, trimmed, letter case
    // ignored).
    bool IsSaved(const Sql::SqlTarget &target) const;
    // Whether a server name is an Azure SQL host: trimmed, lower case, without a leading
    // "tcp:" and a port after a comma, it ends with one of Azure's SQL host suffixes.
    static bool IsAzureServer(const QString &serverName);

signals:
    void isAzureChanged();
    void serverNameChanged();
    void useWindowsChanged();
    void useEntraChanged();
    void useSqlLoginChanged();
    void userNameChanged();
    void passwordChanged();
    void rememberPasswordChanged();
    void trustServerCertificateChanged();
    void databaseNameChanged();
    void isBusyChanged();
    void statusChanged();
    void errorChanged();
    void isDoneChanged();
    void canListChanged();
    void canPickChanged();

private:
    void SetIsBusy(bool busy);
    void SetStatus(std::optional<QString> status);
    void SetError(std::optional<QString> error);

    const Services::FanwickServices &m_services;
    const QString m_title;
    const SharedList<Sql::SqlTarget> m_existing;
    const SignedInCheck m_isSignedIn;

    bool m_isAzure = true;
    QString m_serverName;
    bool m_useWindows = true;
    bool m_useEntra = false;
    bool m_useSqlLogin = false;
    QString m_userName;
    Core::SecretText m_password;
    bool m_rememberPassword = false;
    bool m_trustServerCertificate = false;
    QString m_databaseName;
    DatabaseChoiceList m_choices;
    bool m_isBusy = false;
    std::optional<QString> m_status;
    std::optional<QString> m_error;
    bool m_isDone = false;
    SharedList<Sql::SqlTarget> m_picked;

    // Present while the command runs; its token is the one the work was given.
    std::optional<std::stop_source> m_listStop;
    std::optional<std::stop_source> m_pickStop;
};

}
