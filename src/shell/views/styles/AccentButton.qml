import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Class `accent`: a dialog's primary button, filled with the accent colour.
Button {
    // A disabled primary button must not look ready to press.
    palette.button: enabled ? TarnwellStyles.accent : TarnwellStyles.controlBackground
    palette.buttonText: enabled ? TarnwellStyles.accentText : TarnwellStyles.disabledText
    palette.highlight: TarnwellStyles.accent
}
