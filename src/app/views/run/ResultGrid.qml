import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// A database's result sets as aligned grids in one recycling list: per set its title,
// the header row and the rows, with the column widths the view models decided. Only the
// lines in view are made, so a set of many rows opens at once.
ListView {
    id: list

    property ResultGridModel grid
    readonly property int cellHeight: 24

    clip: true
    reuseItems: true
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

        required property int kind
        required property string title
        required property var cells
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

        Row {
            id: cellRow
            visible: line.kind !== ResultGridModel.Title
            height: list.cellHeight

            Repeater {
                model: line.kind === ResultGridModel.Title ? [] : line.cells

                delegate: Rectangle {
                    id: cell

                    required property var modelData

                    objectName: "Cell"
                    width: modelData.width
                    height: list.cellHeight
                    color: "transparent"

                    // The grid lines: the right and bottom edges of each cell.
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: TarnwellStyles.lowLine
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: TarnwellStyles.lowLine
                    }
                    Label {
                        objectName: "CellText"
                        x: 6
                        width: parent.width - 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: cell.modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: line.kind === ResultGridModel.Header ? TarnwellStyles.semiBold : Font.Normal
                        font.italic: cell.modelData.isNull
                        opacity: cell.modelData.isNull ? 0.6 : 1
                    }
                }
            }
        }

        // One tooltip per line, naming the cell under the pointer in full.
        HoverHandler {
            id: hover
        }
        PlainToolTip {
            visible: hover.hovered && line.kind !== ResultGridModel.Title && text !== ""
            x: hover.point.position.x
            y: line.height
            text: {
                if (line.kind === ResultGridModel.Title || !hover.hovered)
                    return ""
                let left = 0
                const x = hover.point.position.x
                for (let i = 0; i < line.cells.length; ++i) {
                    left += line.cells[i].width
                    if (x < left)
                        return line.cells[i].text
                }
                return ""
            }
        }
    }
}
