import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// A busy indicator with an optional text of what is being done. While it is in a window
// and `active` (bind the view's busy flag here, not to visible), that window counts as
// busy whatever its parents' visibility; in a window with a status bar the bar shows it
// and the note takes no room.
Item {
    id: note

    property string text
    property bool active: true
    readonly property bool counted: tracker.counted

    visible: active && !tracker.collapsed
    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight

    BusyNoteTracker {
        id: tracker
        item: note
        active: note.active
        text: note.text
    }

    RowLayout {
        id: body
        objectName: "Body"
        anchors.fill: parent
        spacing: 10
        visible: !tracker.collapsed

        ProgressBar {
            indeterminate: true
            Layout.preferredWidth: 90
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
        }

        MutedText {
            objectName: "Note"
            text: note.text
            visible: note.text.trim() !== ""
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
