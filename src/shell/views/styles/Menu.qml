import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's drop-down and context menu, shown wherever a view imports
// Tarnwell.Desktop after QtQuick.Controls: the theme's popup fill with an edge that
// stands out against the window in both themes.
T.Menu {
    id: control

    // The toolkit sizes a menu by its background alone: a long item would run into its
    // key hint. The widest item sets the width instead.
    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, widestItem + leftPadding + rightPadding)

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        color: TarnwellStyles.popupBackground
        border.width: 1
        border.color: TarnwellStyles.controlEdge
    }
}
