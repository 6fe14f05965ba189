import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// A window's status bar: a progress bar and what is being done (else "Working...")
// while any busy note counts, the last message at the right, and `tools` at the end.
StatusBarBorder {
    id: root

    objectName: "Root"
    property Item tools

    StatusBarTracker {
        id: tracker
        item: root
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        ProgressBar {
            objectName: "Bar"
            indeterminate: true
            visible: tracker.busy
            Layout.preferredWidth: 90
            Layout.minimumWidth: 0
        }

        Label {
            objectName: "DoingText"
            text: tracker.doing
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }

        MutedText {
            objectName: "MessageText"
            text: tracker.message
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            ToolTip.text: tracker.message
            ToolTip.visible: messageHover.hovered && tracker.message !== ""

            HoverHandler {
                id: messageHover
            }
        }

        Control {
            objectName: "Tools"
            padding: 0
            contentItem: root.tools
            visible: root.tools !== null
        }
    }
}
