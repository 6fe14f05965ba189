#pragma once

#include <QString>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace Tarnwell::Fanwick::Desktop::Services {
class FanwickServices;
}

namespace Tarnwell::Fanwick::Desktop {

// The program's composition root: builds every long-lived service once, in a fixed order,
// puts them into the service bag, makes the main view model and the main window, shows it
// and posts the start step. What it builds lives as long as the App and is shared by
// reference; nothing is flushed when it goes, because every store writes at each change.
//
// UI thread only; one App per process.
class App
{
public:
    static constexpr auto SettingsFile = "desktop.json";
    static constexpr auto AccountFile = "account.json";
    static constexpr auto ListsFile = "fanwick-desktop.json";
    static constexpr auto AssistantFile = "assistant.json";

    // Composes the program over the data folder (the per-user data folder, or a test's)
    // and shows the main window. Returns none, having read nothing and made no window,
    // when the running application is not a DesktopApplication. Failures while composing
    // (a settings or lists file that exists but cannot be read) reach the caller.
    static std::unique_ptr<App> Compose(const QString &dataFolder);

    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    QQmlEngine &Engine() const noexcept;
    QQuickWindow &MainWindow() const noexcept;
    Services::FanwickServices &Services() const noexcept;

private:
    struct Parts;
    explicit App(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m_parts;
};

}
