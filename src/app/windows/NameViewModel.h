#pragma once

#include "app/windows/IFanwickWindows.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QString>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

// The name dialog: a title, the text to start from and the caller's validator. The
// dialog never judges a name itself; a blank or duplicate name is refused only by the
// validator. UI thread only.
class NameViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title CONSTANT)
    Q_PROPERTY(QString initialText READ InitialText CONSTANT)
    Q_PROPERTY(QString problem READ ProblemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ HasProblem NOTIFY problemChanged)

public:
    static constexpr const char16_t *DefaultTitle = u"List name";

    // The window's own title and a validator that takes every name.
    explicit NameViewModel(QObject *parent = nullptr);
    // An empty validator takes every name.
    NameViewModel(QString title, QString initialText, Services::NameValidator validator, QObject *parent = nullptr);

    const QString &Title() const noexcept { return m_title; }
    const QString &InitialText() const noexcept { return m_initialText; }
    const std::optional<QString> &Problem() const noexcept { return m_problem; }
    QString ProblemText() const { return m_problem.value_or(QString()); }
    bool HasProblem() const noexcept { return m_problem.has_value(); }
    // The accepted name, trimmed; nothing until Accept took one.
    const std::optional<QString> &Name() const noexcept { return m_name; }

    // OK: trims the text and asks the validator. True when it took the name (it is then
    // Name); false when it refused it (the refusal is then Problem).
    bool Accept(const QString &text);
    // Accept for the view; a validator that throws becomes the screen's unhandled error.
    Q_INVOKABLE bool accept(const QString &text);

signals:
    void problemChanged();

private:
    QString m_title;
    QString m_initialText;
    Services::NameValidator m_validator;
    std::optional<QString> m_problem;
    std::optional<QString> m_name;
};

}
