import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A password box with the eye button that shows the typed text while it is down (a
// crossed-out eye then). The button takes no focus, so typing goes on in the box; it
// shows once something is typed.
TextField {
    id: box

    // The eye button, for views and tests that press it.
    readonly property alias revealButton: reveal

    echoMode: reveal.checked ? TextInput.Normal : TextInput.Password
    passwordCharacter: "\u2022"
    // Kept out of input methods' word memories.
    inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    rightPadding: reveal.width + 8

    ToolButton {
        id: reveal
        objectName: "RevealButton"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - 4
        width: height
        checkable: true
        focusPolicy: Qt.NoFocus
        visible: box.length > 0
        Accessible.name: checked ? "Hide the password" : "Show the password"
        ToolTip.visible: hovered
        ToolTip.text: checked ? "Hide the password" : "Show the password"

        // One icon per look: a PathIcon does not repaint when only its path changes.
        PathIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: !reveal.checked
            color: TarnwellStyles.mutedText
            path: "M12,5 C7,5 3,9 1.5,12 C3,15 7,19 12,19 C17,19 21,15 22.5,12 C21,9 17,5 12,5 Z M12,7 C15.5,7 18.5,9.5 20.2,12 C18.5,14.5 15.5,17 12,17 C8.5,17 5.5,14.5 3.8,12 C5.5,9.5 8.5,7 12,7 Z M12,9 A3,3 0 1 1 12,15 A3,3 0 1 1 12,9 Z"
        }

        PathIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: reveal.checked
            color: TarnwellStyles.mutedText
            path: "M12,5 C7,5 3,9 1.5,12 C3,15 7,19 12,19 C17,19 21,15 22.5,12 C21,9 17,5 12,5 Z M12,7 C15.5,7 18.5,9.5 20.2,12 C18.5,14.5 15.5,17 12,17 C8.5,17 5.5,14.5 3.8,12 C5.5,9.5 8.5,7 12,7 Z M3,4.4 L4.4,3 L21,19.6 L19.6,21 Z"
        }
    }
}
