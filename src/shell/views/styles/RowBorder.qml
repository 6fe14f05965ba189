import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `row`: one row of a list with a rule below; the chrome background while
// the pointer is over it.
Pane {
    id: row

    leftPadding: 12
    topPadding: 6
    rightPadding: 12
    bottomPadding: 6
    hoverEnabled: true
    background: Rectangle {
        color: row.hovered ? TarnwellStyles.chromeBackground : TarnwellStyles.transparentWhite
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: TarnwellStyles.lowLine
        }
    }
}
