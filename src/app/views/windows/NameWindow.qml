import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Asks for a list's name over a NameViewModel (`viewModel`). OK closes with true once the
// model's validator took the trimmed name (the model keeps it); a refused name shows the
// validator's text and the dialog stays open. Cancel, Escape and the title bar close it
// without an answer.
DialogWindow {
    id: window

    // The NameViewModel this dialog asks for.
    required property NameViewModel viewModel

    function ok() {
        if (window.viewModel.accept(nameBox.text)) {
            window.finish(true)
            return
        }
        nameBox.forceActiveFocus()
    }

    function cancel() {
        window.finish(undefined)
    }

    title: window.viewModel.title
    width: 420
    spacing: 10
    defaultButton: okButtonItem
    cancelButton: cancelButtonItem

    HeadingText {
        objectName: "Heading"
        Layout.fillWidth: true
        text: window.viewModel.title
        wrapMode: Text.Wrap
    }

    TextField {
        id: nameBox
        objectName: "NameBox"
        Layout.fillWidth: true
        focus: true
        placeholderText: "Such as Every shop"
        text: window.viewModel.initialText
        Component.onCompleted: selectAll()
    }

    ErrorLabel {
        objectName: "Problem"
        Layout.fillWidth: true
        text: window.viewModel.problem
        visible: window.viewModel.hasProblem
    }

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 10

        AccentButton {
            id: okButtonItem
            objectName: "OkButton"
            text: "OK"
            leftPadding: 16
            rightPadding: 16
            topPadding: 5
            bottomPadding: 5
            onClicked: window.ok()
        }

        Button {
            id: cancelButtonItem
            objectName: "CancelButton"
            text: "Cancel"
            leftPadding: 16
            rightPadding: 16
            topPadding: 5
            bottomPadding: 5
            onClicked: window.cancel()
        }
    }
}
