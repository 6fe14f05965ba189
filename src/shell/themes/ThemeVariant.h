#pragma once

#include <QObject>

namespace Tarnwell::Desktop::Themes {

Q_NAMESPACE

// The theme variant the application asks for. Default follows the operating system's
// light or dark mode (as far as the platform's palette tells it).
enum class ThemeVariant : int {
    Default = 0,
    Light = 1,
    Dark = 2,
};
Q_ENUM_NS(ThemeVariant)

}
