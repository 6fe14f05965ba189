import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `header`: a window's top bar on the chrome background with a rule below.
// A menu bar inside it is centred vertically by the view (Layout.alignment).
Pane {
    leftPadding: 4
    topPadding: 4
    rightPadding: 12
    bottomPadding: 4
    background: Rectangle {
        color: TarnwellStyles.chromeBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: TarnwellStyles.lowLine
        }
    }
}
