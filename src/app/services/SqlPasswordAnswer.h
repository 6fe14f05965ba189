#pragma once

#include "core/SecretText.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::Services {

// The SQL-login password dialog's answer: the password exactly as typed (never empty) and
// whether to keep it in the system's secure store. The password is zeroed with the answer.
class SqlPasswordAnswer
{
public:
    SqlPasswordAnswer(Core::SecretText password, bool remember)
        : m_password(std::move(password)),
          m_remember(remember)
    {
    }

    const Core::SecretText &Password() const noexcept { return m_password; }
    bool Remember() const noexcept { return m_remember; }

    friend bool operator==(const SqlPasswordAnswer &, const SqlPasswordAnswer &) = default;

private:
    Core::SecretText m_password;
    bool m_remember;
};

}
