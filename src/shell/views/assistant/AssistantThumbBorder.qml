import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// The assistant panel's `thumb`: a small picture in a thin rounded frame, clipped to
// it, with 4 above, 6 to the right and 2 below.
Item {
    id: thumb

    default property alias content: box.contentData

    implicitWidth: box.implicitWidth + 6
    implicitHeight: box.implicitHeight + 6

    Pane {
        id: box
        x: 0
        y: 4
        padding: 1
        clip: true
        background: Rectangle {
            color: "transparent"
            radius: 4
            border.width: 1
            border.color: TarnwellStyles.lowLine
        }
    }
}
