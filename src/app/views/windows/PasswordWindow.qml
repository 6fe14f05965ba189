import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Asks for a SQL login's password over a PasswordViewModel (`viewModel`). OK hands the typed
// password to the model once (an empty box only takes the focus back), clears the box and
// closes with true; Cancel and Escape clear the box and close without an answer. The box
// is cleared however the window closes, so the text does not outlive the dialog.
DialogWindow {
    id: window

    // The PasswordViewModel this dialog answers.
    required property PasswordViewModel viewModel

    // Setting the text, unlike clear(), also drops the box's undo history of typed keys.
    function forget() {
        passwordBox.text = ""
    }

    function ok() {
        if (window.viewModel.accept(passwordBox.text, rememberBox.checked)) {
            window.forget()
            window.finish(true)
            return
        }
        passwordBox.forceActiveFocus()
    }

    function cancel() {
        window.forget()
        window.finish(undefined)
    }

    title: "SQL login password"
    width: 460
    spacing: 10
    defaultButton: okButtonItem
    cancelButton: cancelButtonItem

    onClosing: window.forget()

    HeadingText {
        objectName: "Heading"
        Layout.fillWidth: true
        text: window.viewModel.heading
        wrapMode: Text.Wrap
    }

    ErrorLabel {
        objectName: "Reason"
        Layout.fillWidth: true
        text: window.viewModel.reason
        visible: window.viewModel.hasReason
    }

    PasswordField {
        id: passwordBox
        objectName: "PasswordBox"
        Layout.fillWidth: true
        focus: true
        placeholderText: "Password"
    }

    CheckBox {
        id: rememberBox
        objectName: "RememberBox"
        text: "Remember it in the system's secure store"
        checked: false
    }

    MutedText {
        objectName: "Note"
        Layout.fillWidth: true
        font.pixelSize: 12
        wrapMode: Text.Wrap
        text: "Tarnwell gives it to SQL Server only. Without Remember, it is kept until the app closes. It is never written to a file or log."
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
