import QtQuick
import Tarnwell.Desktop

// A 2-pixel ring in the focus colour just outside its parent, for the keyboard focus.
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    color: "transparent"
    border.width: 2
    border.color: TarnwellStyles.focusRing
}
