#include "app/startup/App.h"
#include "app/startup/Program.h"
#include "core/TarnwellPaths.h"
#include "shell/application/DesktopApplication.h"

#include <memory>

using Tarnwell::Core::TarnwellPaths;
using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Fanwick::Desktop::App;
using Tarnwell::Fanwick::Desktop::Program;

// The command line goes to the toolkit unchanged; the program has no options of its own.
// The process ends when the main window closes, with the event loop's exit code.
int main(int argc, char *argv[])
{
    Program::KeepWarnings();
    DesktopApplication application(argc, argv);
    Program::Configure(application);

    // Every service, the main view model and the main window, built once in a fixed order.
    const std::unique_ptr<App> app = App::Compose(TarnwellPaths::AppDataFolder());

    return DesktopApplication::exec();
}
