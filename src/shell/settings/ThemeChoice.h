#pragma once

namespace Tarnwell::Desktop::Settings {

// The colour theme the user picked. A settings file may bring a number outside these
// three; it is kept as it is and counts as System.
enum class ThemeChoice : int {
    System = 0,
    Light = 1,
    Dark = 2,
};

}
