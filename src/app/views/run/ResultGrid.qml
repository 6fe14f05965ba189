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

        // A line is made and remade as the list scrolls, so a cell is only its text and
        // its right edge; the bottom edge is one line for the whole row.
        Row {
            id: cellRow
            visible: line.kind !== ResultGridModel.Title
            height: list.cellHeight

            // By count, so a reused line of the same set keeps its cells and only their
            // values change.
            Repeater {
                model: line.kind === ResultGridModel.Title ? 0 : line.cells.length

                delegate: Item {
                    id: cell

                    required property int index
                    readonly property var modelData: line.cells[index]

                    width: modelData.width
                    height: list.cellHeight

                    Text {
                        objectName: "CellText"
                        anchors.fill: parent
                        leftPadding: 6
                        rightPadding: 6
                        verticalAlignment: Text.AlignVCenter
                        text: cell.modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: TarnwellStyles.text
                        font.pixelSize: 12
                        font.weight: line.kind === ResultGridModel.Header ? TarnwellStyles.semiBold : Font.Normal
                        font.italic: cell.modelData.isNull
                        opacity: cell.modelData.isNull ? 0.6 : 1
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: TarnwellStyles.lowLine
                    }
                }
            }
        }
        Rectangle {
            visible: line.kind !== ResultGridModel.Title
            y: list.cellHeight - 1
            width: cellRow.width
            height: 1
            color: TarnwellStyles.lowLine
        }

        // One tooltip per line, made only under the pointer, naming the cell there in full.
        HoverHandler {
            id: hover
            enabled: line.kind !== ResultGridModel.Title
        }
        Loader {
            active: hover.hovered
            sourceComponent: PlainToolTip {
                visible: text !== ""
                x: hover.point.position.x
                y: line.height
                text: {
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
}
