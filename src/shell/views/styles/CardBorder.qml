import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `card`: a rounded frame with a thin rule, padding 16.
Pane {
    padding: 16
    background: Rectangle {
        color: "transparent"
        radius: 6
        border.width: 1
        border.color: TarnwellStyles.lowLine
    }
}
