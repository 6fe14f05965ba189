import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A text that becomes its window's status message; shown in place only while the
// window has no status bar.
Label {
    id: note

    visible: tracker.shown
    textFormat: Text.PlainText

    StatusNoteTracker {
        id: tracker
        item: note
        text: note.text
    }
}
