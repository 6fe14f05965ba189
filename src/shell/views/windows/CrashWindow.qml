import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// Tells the user that the program met an exception nobody handled, with the crash
// report to copy and send. Its texts and buttons come from a CrashWindowModel.
DialogWindow {
    id: window

    // The CrashWindowModel of this report.
    required property CrashWindowModel viewModel

    title: viewModel.title
    width: 680
    defaultButton: closeButton
    cancelButton: closeButton

    HeadingText {
        objectName: "HeadingText"
        Layout.fillWidth: true
        text: window.viewModel.heading
        wrapMode: Text.Wrap
    }

    Label {
        objectName: "NoteText"
        Layout.fillWidth: true
        text: window.viewModel.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    MutedText {
        Layout.fillWidth: true
        text: "The details hold no passwords, connection strings or tokens."
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: 260
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        TextArea {
            objectName: "DetailsBox"
            text: window.viewModel.details
            readOnly: true
            textFormat: TextEdit.PlainText
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            font.family: TarnwellStyles.firstInstalled("Cascadia Mono,Consolas,Menlo,DejaVu Sans Mono")
            font.pixelSize: 12
        }
    }

    GridLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        columns: 5
        columnSpacing: 8

        AccentButton {
            objectName: "CopyButton"
            text: "Copy details"
            leftPadding: 14
            rightPadding: 14
            topPadding: 5
            bottomPadding: 5
            onClicked: window.viewModel.copyDetails()
        }

        Button {
            objectName: "EmailButton"
            text: "Email support"
            leftPadding: 14
            rightPadding: 14
            topPadding: 5
            bottomPadding: 5
            property string toolTipText: window.viewModel.emailToolTip
            ToolTip.visible: hovered && toolTipText !== ""
            ToolTip.text: toolTipText
            onClicked: window.viewModel.emailSupport()
        }

        Button {
            objectName: "LogsButton"
            text: "Open logs folder"
            leftPadding: 14
            rightPadding: 14
            topPadding: 5
            bottomPadding: 5
            onClicked: window.viewModel.openLogsFolder(window)
        }

        MutedText {
            objectName: "StatusText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 4
            text: window.viewModel.statusText
            elide: Text.ElideRight
        }

        Button {
            id: closeButton
            objectName: "CloseButton"
            text: "Close"
            leftPadding: 16
            rightPadding: 16
            topPadding: 5
            bottomPadding: 5
            focus: true
            onClicked: window.close()
        }
    }
}
