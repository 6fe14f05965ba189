#pragma once

#include "shell/dialogs/IDialogService.h"

#include <QCoroTimer>
#include <QString>

#include <chrono>
#include <deque>
#include <vector>

namespace Tarnwell::Testing {

struct DialogQuestion {
    QString Text;
    QString Detail;
};

// The Yes/No window: gives the queued answers in turn, a moment later (as a window
// returns through the event loop). A test names the answer for questions it queued
// nothing for, so a reader sees what an unexpected question gets.
class FakeDialogs : public Desktop::Dialogs::IDialogService
{
public:
    explicit FakeDialogs(bool unqueuedAnswer) : m_unqueuedAnswer(unqueuedAnswer) {}

    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override
    {
        m_questions.push_back({question, detail});
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_answers.empty())
            co_return m_unqueuedAnswer;
        const bool answer = m_answers.front();
        m_answers.pop_front();
        co_return answer;
    }

    std::deque<bool> m_answers;
    std::vector<DialogQuestion> m_questions;

private:
    bool m_unqueuedAnswer;
};

}
