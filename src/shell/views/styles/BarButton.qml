import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// A button or toggle button (checkable) inside a status bar: as low as its content
// allows, font 12, and a 14 by 14 path icon when iconPath is set.
Button {
    id: button

    property string iconPath

    leftPadding: 8
    topPadding: 1
    rightPadding: 8
    bottomPadding: 1
    font.pixelSize: TarnwellStyles.statusBarButtonSize
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.alignment: Qt.AlignVCenter
    contentItem: Row {
        spacing: 6
        PathIcon {
            visible: button.iconPath !== ""
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            path: button.iconPath
            color: button.palette.buttonText
        }
        Label {
            visible: button.text !== ""
            text: button.text
            font: button.font
            color: button.palette.buttonText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
