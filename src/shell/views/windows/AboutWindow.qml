import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// The shared About dialog over an AboutViewModel: name, version, note, and the maker's
// web site and support mailbox. Enter and Escape both press Close.
DialogWindow {
    id: window

    required property AboutViewModel viewModel

    title: viewModel.title
    spacing: 10
    defaultButton: closeButton
    cancelButton: closeButton

    HeadingText {
        objectName: "NameText"
        Layout.fillWidth: true
        text: window.viewModel.applicationName
        wrapMode: Text.Wrap
    }

    MutedText {
        objectName: "VersionText"
        text: window.viewModel.versionText
    }

    Label {
        objectName: "NoteText"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: window.viewModel.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    GridLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        columns: 2
        columnSpacing: 12

        MutedText {
            text: "Website"
            Layout.alignment: Qt.AlignVCenter
        }

        LinkButton {
            objectName: "WebsiteLink"
            text: window.viewModel.websiteText
            Layout.alignment: Qt.AlignVCenter
            onClicked: window.viewModel.openWebsite()
        }

        MutedText {
            text: "Support"
            Layout.alignment: Qt.AlignVCenter
        }

        LinkButton {
            objectName: "SupportLink"
            text: window.viewModel.supportText
            Layout.alignment: Qt.AlignVCenter
            onClicked: window.viewModel.openSupport()
        }
    }

    AccentButton {
        id: closeButton
        objectName: "CloseButton"
        text: "Close"
        leftPadding: 16
        rightPadding: 16
        topPadding: 5
        bottomPadding: 5
        Layout.alignment: Qt.AlignRight
        Layout.topMargin: 6
        onClicked: window.close()
    }
}
