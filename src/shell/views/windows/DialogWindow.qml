import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// The frame of the shell's dialogs: a fixed width, a height that follows the content,
// not resizable, a dialog (no task-bar entry), its content a vertical stack with margin
// 20. WindowHost shows it modally, centred on its owner, and hands back dialogResult.
// Enter presses defaultButton and Escape cancelButton, as long as they are enabled.
TarnwellWindow {
    id: dialog

    default property alias content: stack.data
    property alias spacing: stack.spacing
    property Button defaultButton
    property Button cancelButton
    // What the dialog answers; left undefined when it is closed without an answer.
    property var dialogResult

    // Sets the answer and closes.
    function finish(result) {
        dialogResult = result
        close()
    }

    flags: Qt.Dialog
    width: TarnwellStyles.dialogWidth
    height: Math.ceil(stack.implicitHeight) + 2 * TarnwellStyles.dialogMargin
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.defaultButton !== null && dialog.defaultButton.enabled
        onActivated: dialog.defaultButton.clicked()
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.cancelButton !== null && dialog.cancelButton.enabled
        onActivated: dialog.cancelButton.clicked()
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: TarnwellStyles.dialogMargin
        spacing: 10
    }
}
