import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `small`: a compact button exactly 58 wide whatever its text, text centred.
Button {
    id: button

    leftPadding: 8
    topPadding: 3
    rightPadding: 8
    bottomPadding: 3
    width: 58
    implicitWidth: 58
    contentItem: Label {
        text: button.text
        font: button.font
        color: button.palette.buttonText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
