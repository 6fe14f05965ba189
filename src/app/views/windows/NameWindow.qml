import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Asks for a list's name over a NameViewModel (`model`). OK closes with true once the
// model's validator took the trimmed name (the model keeps it); a refused name shows the
// validator's text and the dialog stays open. Cancel, Escape and the title bar close it
// without an answer.
DialogWindow {
    id: window

    // The NameViewModel this dialog asks for.
    property QtObject model

    function ok() {
        if (window.model && window.model.accept(nameBox.text)) {
            window.finish(true)
            return
        }
        nameBox.forceActiveFocus()
    }

    function cancel() {
        window.finish(undefined)
    }

    title: window.model ? window.model.title : "List name"
    width: 420
    spacing: 10
    defaultButton: okButtonItem
    cancelButton: cancelButtonItem

    HeadingText {
        objectName: "Heading"
        Layout.fillWidth: true
        text: window.model ? window.model.title : ""
        wrapMode: Text.Wrap
    }

    TextField {
        id: nameBox
        objectName: "NameBox"
        Layout.fillWidth: true
        focus: true
        placeholderText: "Such as Every shop"
        text: window.model ? window.model.initialText : ""
        Component.onCompleted: selectAll()
    }

    ErrorLabel {
        objectName: "Problem"
        Layout.fillWidth: true
        text: window.model ? window.model.problem : ""
        visible: window.model ? window.model.hasProblem : false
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
