import QtQuick
import Tarnwell.Desktop

// The `remove` button on a `thumb`: an icon button 2 in from the corner, on the
// theme's alternate background so it shows over any picture.
IconButton {
    id: button

    readonly property color altBackground: TarnwellStyles.dark ? "#FF000000" : "#FFFFFFFF"

    anchors.margins: 2
    background: Rectangle {
        radius: 3
        color: button.altBackground
    }
}
