#pragma once

// The tool's windows with a password dialog that gives the queued answers in turn, as if
// the user typed them, and notes every time it was asked. Nothing queued is a Cancel.

#include "app/windows/IFanwickWindows.h"
#include "core/SecretText.h"

#include <QCoroTimer>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace Tarnwell::Testing::App {

struct PasswordPrompt {
    QString Server;
    QString Login;
    std::optional<QString> Problem;
};

class QueuedPasswords : public Tarnwell::Fanwick::Desktop::Services::IFanwickWindows
{
public:
    using MaybeAnswer = std::optional<Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer>;

    QCoro::Task<MaybeAnswer> AskPasswordAsync(QString server, QString loginName, std::optional<QString> problem) override
    {
        m_prompts.push_back({server, loginName, problem});
        // A dialog returns later, through the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_answers.empty())
            co_return std::nullopt;
        MaybeAnswer answer = std::move(m_answers.front());
        m_answers.pop_front();
        co_return answer;
    }

    void Answer(const QString &password, bool remember = false)
    {
        m_answers.emplace_back(Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer(
            Tarnwell::Core::SecretText::fromQString(password), remember));
    }
    void Cancel() { m_answers.emplace_back(std::nullopt); }

    const std::vector<PasswordPrompt> &Prompts() const { return m_prompts; }
    // The problem each prompt showed, in turn.
    std::vector<std::optional<QString>> Problems() const
    {
        std::vector<std::optional<QString>> problems;
        for (const PasswordPrompt &prompt : m_prompts)
            problems.push_back(prompt.Problem);
        return problems;
    }

private:
    std::deque<MaybeAnswer> m_answers;
    std::vector<PasswordPrompt> m_prompts;
};

}
