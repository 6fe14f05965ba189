#pragma once

#include "app/services/SqlPasswordAnswer.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QString>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The SQL-login password dialog: the heading names the login and server, the reason line
// shows why it asks again. The typed password is never kept as a property: the view hands
// it over once, on OK, and it lives on only as the answer's secret. UI thread only.
class PasswordViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString heading READ Heading CONSTANT)
    Q_PROPERTY(QString reason READ Reason CONSTANT)
    Q_PROPERTY(bool hasReason READ HasReason CONSTANT)

public:
    // A blank problem text counts as none.
    PasswordViewModel(const QString &server, const QString &loginName, const std::optional<QString> &problem,
                      QObject *parent = nullptr);

    const QString &Heading() const noexcept { return m_heading; }
    const QString &Reason() const noexcept { return m_reason; }
    bool HasReason() const noexcept { return !m_reason.isEmpty(); }

    // OK: false for an empty password (the dialog stays open, with no message); otherwise
    // the answer is kept, the password exactly as typed, and true.
    bool Accept(const Core::SecretText &password, bool remember);
    Q_INVOKABLE bool accept(const QString &password, bool remember);

    // The answer OK left, handed over once; nothing after Cancel or a closed window.
    std::optional<Services::SqlPasswordAnswer> TakeAnswer();

private:
    QString m_heading;
    QString m_reason;
    std::optional<Services::SqlPasswordAnswer> m_answer;
};

}
