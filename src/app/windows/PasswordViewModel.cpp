#include "app/windows/PasswordViewModel.h"

#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

PasswordViewModel::PasswordViewModel(const QString &server, const QString &loginName,
                                     const std::optional<QString> &problem, QObject *parent)
    : ViewModelBase(parent),
      m_heading(QStringLiteral("Password for ") + loginName + QStringLiteral(" on ") + server),
      m_reason(problem && !problem->trimmed().isEmpty() ? *problem : QString())
{
}

bool PasswordViewModel::Accept(const Core::SecretText &password, bool remember)
{
    if (password.isEmpty())
        return false;
    m_answer.emplace(password, remember);
    return true;
}

bool PasswordViewModel::accept(const QString &password, bool remember)
{
    return Accept(Core::SecretText::fromQString(password), remember);
}

std::optional<Services::SqlPasswordAnswer> PasswordViewModel::TakeAnswer()
{
    std::optional<Services::SqlPasswordAnswer> answer = std::move(m_answer);
    m_answer.reset();
    return answer;
}

}
