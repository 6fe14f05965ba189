#pragma once

class QGuiApplication;

namespace Tarnwell::Fanwick::Desktop {

// What the program asks of the toolkit around the application object: which of its log
// messages go out, and the application's names, default font and icon.
class Program
{
public:
    Program() = delete;

    static constexpr auto ProgramName = "TarnwellSqlFanwick";
    static constexpr auto DefaultFontFamily = "Inter";
    static constexpr auto IconPath = ":/Tarnwell/Fanwick/Desktop/assets/tarnwell.png";
    static constexpr auto SmallIconPath = ":/Tarnwell/Fanwick/Desktop/assets/tarnwell-48.png";

    // Before the application object: the toolkit's messages of warning level and above
    // reach standard error, quieter ones stay out (QT_LOGGING_RULES still overrides).
    static void KeepWarnings();

    // Right after the application object: its names and version, Inter as the default
    // font family (fontconfig picks a fallback where it is missing) and the window icon.
    static void Configure(QGuiApplication &application);
};

}
