import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// One row of the lists or databases pane: the name, cut with an ellipsis, above a muted
// description, highlighted while it is the pane's selected item. Clicks and keys are the
// pane's; the row only reports them.
ItemDelegate {
    id: row

    property string name
    property string description
    property bool selected: false
    property int nameWeight: Font.Normal
    property int rowMargin: 1
    property bool describeInToolTip: false

    signal chosen()
    signal menuAsked(point at)

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    highlighted: selected
    topPadding: 4 + rowMargin
    bottomPadding: 4 + rowMargin
    leftPadding: 8
    rightPadding: 8

    ToolTip.text: describeInToolTip ? description : ""
    ToolTip.visible: describeInToolTip && hovered && description !== ""
    ToolTip.delay: 600

    contentItem: ColumnLayout {
        spacing: 2

        Label {
            objectName: "ItemName"
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            font.weight: row.nameWeight
            elide: Text.ElideRight
            color: TarnwellStyles.text
        }

        MutedText {
            objectName: "ItemDescription"
            Layout.fillWidth: true
            text: row.description
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: 4
        color: row.selected ? TarnwellStyles.selectedFill
             : row.hovered && row.enabled ? TarnwellStyles.hoverFill : "transparent"
        border.width: row.selected ? 1 : 0
        border.color: TarnwellStyles.accent
    }

    onClicked: chosen()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            row.chosen()
            row.menuAsked(point.position)
        }
    }
}
