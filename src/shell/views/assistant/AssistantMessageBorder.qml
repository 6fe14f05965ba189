import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// The assistant panel's `message` box: rounded, padded, at most 720 wide, 8 below it. A
// question (`user`) sits at the right on the chrome background; an answer (`assistant`)
// at the left in a thin frame; an action (`action`) at the left, framed, on the chrome
// background. Meant for a delegate inside a column layout.
Pane {
    id: box

    property bool user: false
    property bool assistant: false
    property bool action: false

    leftPadding: 10
    topPadding: 8
    rightPadding: 10
    bottomPadding: 8
    Layout.maximumWidth: 720
    Layout.alignment: user ? Qt.AlignRight : Qt.AlignLeft
    Layout.leftMargin: user ? 40 : 0
    Layout.rightMargin: assistant || action ? 40 : 0
    Layout.bottomMargin: 8

    background: Rectangle {
        radius: 6
        color: box.user || box.action ? TarnwellStyles.chromeBackground : "transparent"
        border.width: box.assistant || box.action ? 1 : 0
        border.color: TarnwellStyles.lowLine
    }
}
