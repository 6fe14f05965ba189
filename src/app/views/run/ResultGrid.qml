import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Delegates here reach ids outside them, which Qt 6.4's qmllint accepts only under
// ComponentBehavior: Bound, and that pragma breaks the Loaders of this file.
// qmllint disable unqualified

// A database's result sets as aligned grids in one recycling list: per set its title,
// the header row and the rows, with the column widths the view models decided. Only the
// lines in view are made, so a set of many rows opens at once.
ListView {
    id: list

    property ResultGridModel grid
    readonly property int cellHeight: 24

    clip: true
    reuseItems: true
    // Lines beyond the view are made as they scroll in, not ahead: a wide set makes
    // many items a line.
    cacheBuffer: 0
    topMargin: 4
    bottomMargin: 4
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.AutoFlickDirection
    contentWidth: Math.max(width, grid ? grid.contentWidth : 0)
    model: grid
    ScrollBar.vertical: ScrollBar {}
    ScrollBar.horizontal: ScrollBar {}

    delegate: Item {
        id: line

        required property int index
        required property int kind
        required property string title
        required property bool first

        objectName: "GridLine"
        width: list.contentWidth
        height: kind === ResultGridModel.Title ? titleText.implicitHeight + 4 + (first ? 0 : 14) : list.cellHeight

        MutedText {
            id: titleText
            objectName: "SetTitle"
            visible: line.kind === ResultGridModel.Title
            y: line.first ? 0 : 14
            text: line.title
            textFormat: Text.PlainText
            font.pixelSize: 12
        }

        // A line is made and remade as the list scrolls, so all its cells are one drawn
        // item, laid out only when it shows another row. It covers only the part of the
        // line in view and follows the sideways scroll.
        ResultGridLine {
            id: cellLine
            objectName: "CellLine"
            visible: line.kind !== ResultGridModel.Title
            x: list.contentX
            offset: list.contentX
            width: Math.max(0, Math.min(list.width, lineWidth - list.contentX))
            height: list.cellHeight
            grid: list.grid
            index: line.index
            header: line.kind === ResultGridModel.Header
            pixelSize: 12
            color: TarnwellStyles.text
            lineColor: TarnwellStyles.lowLine
        }

        // One tooltip per line, made only under the pointer, naming the cell there in full.
        HoverHandler {
            id: hover
            enabled: line.kind !== ResultGridModel.Title
        }
        Loader {
            objectName: "CellTip"
            active: hover.hovered
            sourceComponent: PlainToolTip {
                visible: text !== ""
                x: hover.point.position.x
                y: line.height
                text: cellLine.textAt(cellLine.cellAt(hover.point.position.x - cellLine.x))
            }
        }
    }
}
