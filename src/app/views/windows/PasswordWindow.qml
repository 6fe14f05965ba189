import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Asks for a SQL login's password over a PasswordViewModel (`model`). OK hands the typed
// password to the model once (an empty box only takes the focus back), clears the box and
// closes with true; Cancel and Escape clear the box and close without an answer. The box
// is cleared however the window closes, so the text does not outlive the dialog.
DialogWindow {
    id: window

    // The PasswordViewModel this dialog answers.
    property QtObject model

    // Setting the text, unlike clear(), also drops the box's undo history of typed keys.
    function forget() {
        passwordBox.text = ""
    }

    function ok() {
        if (window.model && window.model.accept(passwordBox.text, rememberBox.checked)) {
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
        text: window.model ? window.model.heading : ""
        wrapMode: Text.Wrap
    }

    ErrorLabel {
        objectName: "Reason"
        Layout.fillWidth: true
        text: window.model ? window.model.reason : ""
        visible: window.model ? window.model.hasReason : false
    }

    TextField {
        id: passwordBox
        objectName: "PasswordBox"
        Layout.fillWidth: true
        focus: true
        placeholderText: "Password"
        echoMode: revealButton.checked ? TextInput.Normal : TextInput.Password
        passwordCharacter: "\u2022"
        // Kept out of input methods' word memories.
        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        rightPadding: revealButton.width + 8

        // The reveal-password button: shows the text while it is checked.
        ToolButton {
            id: revealButton
            objectName: "RevealButton"
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height - 4
            width: height
            checkable: true
            focusPolicy: Qt.NoFocus
            visible: passwordBox.length > 0
            ToolTip.visible: hovered
            ToolTip.text: checked ? "Hide the password" : "Show the password"

            PathIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                color: TarnwellStyles.mutedText
                // An eye; crossed out while the password shows.
                path: revealButton.checked
                      ? "M12,5 C7,5 3,9 1.5,12 C3,15 7,19 12,19 C17,19 21,15 22.5,12 C21,9 17,5 12,5 Z M12,7 C15.5,7 18.5,9.5 20.2,12 C18.5,14.5 15.5,17 12,17 C8.5,17 5.5,14.5 3.8,12 C5.5,9.5 8.5,7 12,7 Z M3,4.4 L4.4,3 L21,19.6 L19.6,21 Z"
                      : "M12,5 C7,5 3,9 1.5,12 C3,15 7,19 12,19 C17,19 21,15 22.5,12 C21,9 17,5 12,5 Z M12,7 C15.5,7 18.5,9.5 20.2,12 C18.5,14.5 15.5,17 12,17 C8.5,17 5.5,14.5 3.8,12 C5.5,9.5 8.5,7 12,7 Z M12,9 A3,3 0 1 1 12,15 A3,3 0 1 1 12,9 Z"
            }
        }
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
