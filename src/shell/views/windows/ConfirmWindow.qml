import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// The Yes/No question of DialogService. Yes is the emphasised button, but Enter and
// Escape both press No, so the keyboard never confirms.
DialogWindow {
    id: window

    property string question
    property string detail

    title: "Tarnwell"
    spacing: 14
    defaultButton: noButton
    cancelButton: noButton

    Label {
        objectName: "QuestionText"
        Layout.fillWidth: true
        text: window.question
        textFormat: Text.PlainText
        font.pixelSize: TarnwellStyles.questionSize
        font.weight: TarnwellStyles.semiBold
        wrapMode: Text.Wrap
    }

    MutedText {
        objectName: "DetailText"
        Layout.fillWidth: true
        text: window.detail
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 10

        AccentButton {
            objectName: "YesButton"
            text: "Yes"
            Layout.minimumWidth: 80
            onClicked: window.finish(true)
        }

        Button {
            id: noButton
            objectName: "NoButton"
            text: "No"
            Layout.minimumWidth: 80
            focus: true
            onClicked: window.finish(false)
        }
    }
}
