import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's drop-down and context menu, shown wherever a view imports
// Tarnwell.Desktop after QtQuick.Controls: the theme's popup fill with an edge that
// stands out against the window in both themes.
T.Menu {
    id: control

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        color: TarnwellStyles.popupBackground
        border.width: 1
        border.color: TarnwellStyles.controlEdge
    }
}
