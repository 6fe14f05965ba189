#include "app/windows/NameViewModel.h"

#include "shell/application/DesktopApplication.h"

#include <exception>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

NameViewModel::NameViewModel(QObject *parent)
    : NameViewModel(QString::fromUtf16(DefaultTitle), QString(), {}, parent)
{
}

NameViewModel::NameViewModel(QString title, QString initialText, Services::NameValidator validator, QObject *parent)
    : ViewModelBase(parent),
      m_title(std::move(title)),
      m_initialText(std::move(initialText)),
      m_validator(std::move(validator))
{
}

bool NameViewModel::Accept(const QString &text)
{
    const QString name = text.trimmed();
    std::optional<QString> problem = m_validator ? m_validator(name) : std::nullopt;
    if (problem) {
        SetProperty(m_problem, std::move(problem), &NameViewModel::problemChanged);
        return false;
    }
    m_name = name;
    return true;
}

bool NameViewModel::accept(const QString &text)
{
    try {
        return Accept(text);
    } catch (...) {
        Tarnwell::Desktop::Application::DesktopApplication::RaiseScreenError(std::current_exception());
        return false;
    }
}

}
