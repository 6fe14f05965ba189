pragma Singleton
import QtQuick

// The shell's shared look: colours for the light and dark variants, fonts and icons.
QtObject {
    // The app binds this to the theme state's isDark.
    property bool dark: false

    readonly property color chromeBackground: dark ? "#FF2B2B2B" : "#FFF2F2F2"
    readonly property color lowLine: dark ? "#33FFFFFF" : "#33000000"
    readonly property color mutedText: dark ? "#99FFFFFF" : "#99000000"
    readonly property color errorText: dark ? "#FFFF99A4" : "#FFC42B1C"
}
