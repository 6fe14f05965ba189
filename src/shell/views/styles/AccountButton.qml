import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// Style class `account`: the round 34 by 34 button of the account menu, content centred.
Button {
    id: button

    padding: 0
    width: 34
    height: 34
    implicitWidth: 34
    implicitHeight: 34
    Layout.alignment: Qt.AlignVCenter
    background: Rectangle {
        radius: 17
        color: button.down ? TarnwellStyles.lowLine
             : button.hovered ? TarnwellStyles.chromeBackground : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: TarnwellStyles.accent
    }
}
