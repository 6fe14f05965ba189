import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `statusbar`: the frame of a status bar, on the chrome background with a
// rule above, at least 28 high. Buttons in it are BarButtons.
Pane {
    leftPadding: 12
    topPadding: 3
    rightPadding: 12
    bottomPadding: 3
    background: Rectangle {
        implicitHeight: 28
        color: TarnwellStyles.chromeBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: TarnwellStyles.lowLine
        }
    }
}
