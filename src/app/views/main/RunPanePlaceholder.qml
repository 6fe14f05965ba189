import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// Stands in for the run pane until the run view is built: the list's name, its script,
// the run buttons and what the last run said. `viewModel` is the RunViewModel shown.
ColumnLayout {
    id: pane

    property QtObject viewModel

    spacing: 10

    HeadingText {
        objectName: "RunTitle"
        Layout.fillWidth: true
        text: pane.viewModel ? pane.viewModel.title : ""
        elide: Text.ElideRight
    }

    MutedText {
        Layout.fillWidth: true
        text: pane.viewModel ? pane.viewModel.detail : ""
        elide: Text.ElideRight
    }

    RowLayout {
        spacing: 8

        Button {
            objectName: "OpenScriptButton"
            text: "Open script..."
            enabled: pane.viewModel ? pane.viewModel.canOpenScript : false
            onClicked: pane.viewModel.openScriptCommand()
        }

        AccentButton {
            objectName: "RunButton"
            text: "Run"
            enabled: pane.viewModel ? pane.viewModel.canRun : false
            onClicked: pane.viewModel.runCommand()
        }

        Button {
            objectName: "StopButton"
            text: "Stop"
            enabled: pane.viewModel ? pane.viewModel.canRunCancel : false
            onClicked: pane.viewModel.runCancelCommand()
        }
    }

    MutedText {
        Layout.fillWidth: true
        text: pane.viewModel ? pane.viewModel.scriptPath : ""
        elide: Text.ElideMiddle
    }

    BusyNote {
        active: pane.viewModel ? pane.viewModel.isBusy : false
        text: pane.viewModel ? pane.viewModel.progress : ""
    }

    StatusNote {
        text: pane.viewModel ? pane.viewModel.message : ""
    }

    ErrorLabel {
        Layout.fillWidth: true
        visible: pane.viewModel ? pane.viewModel.hasError : false
        text: pane.viewModel ? pane.viewModel.error : ""
    }

    Label {
        objectName: "RunSummary"
        Layout.fillWidth: true
        text: pane.viewModel ? pane.viewModel.summary : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    Item {
        Layout.fillHeight: true
    }
}
