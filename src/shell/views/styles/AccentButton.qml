import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Class `accent`: a dialog's primary button, filled with the accent colour.
Button {
    palette.button: TarnwellStyles.accent
    palette.buttonText: TarnwellStyles.accentText
    palette.highlight: TarnwellStyles.accent
}
