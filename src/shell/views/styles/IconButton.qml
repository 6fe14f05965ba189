import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `icon`: a small button showing a 14 by 14 path icon, as small as its
// content allows.
Button {
    id: button

    property string iconPath

    padding: 5
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    contentItem: PathIcon {
        implicitWidth: 14
        implicitHeight: 14
        path: button.iconPath
        color: button.palette.buttonText
    }
}
