import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// "Check for updates": the outcome of one update check in one sentence, and Download
// while a newer version is out. UpdateWindowPresenter runs the check while it is open.
// Enter and Escape both press Close, so Download is never pressed by the keyboard.
DialogWindow {
    id: window

    // The UpdateViewModel of this opening.
    required property UpdateViewModel viewModel

    title: "Check for updates"
    spacing: 14
    defaultButton: closeButton
    cancelButton: closeButton

    Label {
        objectName: "UpdateText"
        Layout.fillWidth: true
        text: window.viewModel.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 10

        AccentButton {
            objectName: "DownloadButton"
            text: "Download"
            visible: window.viewModel.canDownload
            Layout.minimumWidth: 80
            onClicked: {
                window.viewModel.download()
                window.close()
            }
        }

        Button {
            id: closeButton
            objectName: "CloseButton"
            text: "Close"
            Layout.minimumWidth: 80
            focus: true
            onClicked: window.close()
        }
    }
}
