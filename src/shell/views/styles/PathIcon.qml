import QtQuick
import QtQuick.Shapes
import Tarnwell.Desktop

// One of the TarnwellStyles icons: path data on a 24 by 24 grid, scaled to the item's
// size and filled with `color`. Paths fill with the odd-even rule unless they start with
// "F1" (non-zero).
Item {
    id: icon

    property string path
    property color color: TarnwellStyles.text
    readonly property bool nonZero: /^\s*F1/.test(path)

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transformOrigin: Item.TopLeft
        x: (icon.width - 24 * scale) / 2
        y: (icon.height - 24 * scale) / 2
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            fillColor: icon.color
            strokeColor: "transparent"
            strokeWidth: 0
            fillRule: icon.nonZero ? ShapePath.WindingFill : ShapePath.OddEvenFill
            PathSvg {
                path: icon.path.replace(/^\s*F[01]\s*/, "")
            }
        }
    }
}
