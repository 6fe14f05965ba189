#pragma once

// Stand-ins for the run screen's tests: a password dialog and pickers that answer from
// queues. The secure store, the Yes/No window and the account are the shared fakes; SQL
// Server work goes to real SQL services pointed at a loopback test server.

#include "app/services/FanwickServices.h"
#include "app/services/ICredentialSource.h"
#include "app/windows/IFanwickWindows.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "support/app/QueuedPasswords.h"

#include <QCoroTimer>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnwell::Testing::Run {

using Tarnwell::Core::SecretText;
using Tarnwell::Fanwick::Desktop::Services::ICredentialSource;
using Tarnwell::Fanwick::Desktop::Services::IFanwickWindows;
using Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer;
using Credential = std::shared_ptr<Tarnwell::Core::Identity::TokenCredential>;

// The password dialog and the run screen's pickers, answering from queues.
class FakeWindows : public Tarnwell::Testing::App::QueuedPasswords
{
public:
    QCoro::Task<std::optional<QString>> PickScriptAsync() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // A copy: co_return moves from what it names, and a second pick must see the same.
        std::optional<QString> script = m_script;
        co_return script;
    }
    QCoro::Task<std::optional<QString>> PickFolderAsync(QString title) override
    {
        m_folderTitles.append(title);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        std::optional<QString> folder = m_folder;
        co_return folder;
    }
    QCoro::Task<void> OpenFileAsync(QString path) override
    {
        m_opened.append(path);
        co_return;
    }

    std::optional<QString> m_script;
    std::optional<QString> m_folder;
    QStringList m_folderTitles;
    QStringList m_opened;
};


}
