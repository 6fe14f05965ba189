import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarnwell.Desktop

// The shared settings dialog over a SettingsViewModel (`viewModel`). Nothing is stored until
// Save; the model's Saved closes the dialog with true, Cancel closes it with false and
// the title bar's close button without an answer.
DialogWindow {
    id: window

    // The SettingsViewModel this dialog edits.
    required property SettingsViewModel viewModel

    title: "Settings"
    width: 560
    spacing: 16
    defaultButton: saveButton
    cancelButton: cancelButtonItem

    Connections {
        target: window.viewModel
        function onSaved() { window.finish(true) }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        Label {
            text: "Tenant"
            font.weight: TarnwellStyles.semiBold
        }

        TextField {
            objectName: "TenantBox"
            Layout.fillWidth: true
            focus: true
            placeholderText: "Your home tenant"
            text: window.viewModel.tenantId
            onTextEdited: window.viewModel.tenantId = text
        }

        MutedText {
            Layout.fillWidth: true
            text: "The tenant id to work in, when you belong to more than one. Leave empty for your home tenant."
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        objectName: "RulesFileSection"
        Layout.fillWidth: true
        spacing: 6
        visible: window.viewModel.showRulesFile

        Label {
            text: "Rules file"
            font.weight: TarnwellStyles.semiBold
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 8

            TextField {
                objectName: "RulesFileBox"
                Layout.fillWidth: true
                placeholderText: "None"
                text: window.viewModel.rulesFile
                onTextEdited: window.viewModel.rulesFile = text
            }

            Button {
                objectName: "BrowseButton"
                text: "Browse..."
                onClicked: rulesPicker.open()
            }
        }

        MutedText {
            Layout.fillWidth: true
            text: "A tarnwell.json file. New values are checked against it before saving."
            wrapMode: Text.Wrap
        }

        FileDialog {
            id: rulesPicker
            objectName: "RulesFilePicker"
            title: "Choose a tarnwell.json rules file"
            fileMode: FileDialog.OpenFile
            nameFilters: ["Rules file (*.json)"]
            onAccepted: window.viewModel.chooseRulesFile(selectedFiles)
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        Label {
            text: "Theme"
            font.weight: TarnwellStyles.semiBold
        }

        ComboBox {
            objectName: "ThemeList"
            Layout.minimumWidth: 200
            model: window.viewModel.themeNames
            currentIndex: window.viewModel.themeIndex
            onActivated: index => { window.viewModel.themeIndex = index }
        }

        MutedText {
            Layout.fillWidth: true
            text: "System follows your computer's light or dark setting."
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        CheckBox {
            objectName: "AzureCliBox"
            text: "Use az login"
            checked: window.viewModel.useAzureCli
            onToggled: window.viewModel.useAzureCli = checked
        }

        MutedText {
            Layout.fillWidth: true
            text: "Sign in through your existing az login instead of the browser."
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        CheckBox {
            objectName: "DiagnosticsBox"
            text: "Write a diagnostics log"
            checked: window.viewModel.diagnostics
            onToggled: window.viewModel.diagnostics = checked
        }

        MutedText {
            Layout.fillWidth: true
            text: "A debug log of what Tarnwell does, for finding out why something went wrong. Passwords, connection strings, tokens and your data are never written. The last ten logs, and any crash reports, are kept in the logs folder."
            wrapMode: Text.Wrap
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 8

            MutedText {
                id: logsFolderText
                objectName: "LogsFolderText"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                font.pixelSize: 12
                text: window.viewModel.logsFolder
                elide: Text.ElideRight
                ToolTip.text: text
                ToolTip.visible: logsFolderHover.hovered && text !== ""

                HoverHandler {
                    id: logsFolderHover
                }
            }

            Button {
                objectName: "LogsButton"
                text: "Open logs folder"
                onClicked: window.viewModel.openLogsFolder(window)
            }
        }
    }

    ErrorLabel {
        objectName: "ErrorText"
        Layout.fillWidth: true
        visible: window.viewModel.hasError
        text: window.viewModel.error
    }

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 10

        AccentButton {
            id: saveButton
            objectName: "SaveButton"
            text: "Save"
            Layout.minimumWidth: 80
            onClicked: window.viewModel.saveCommand()
        }

        Button {
            id: cancelButtonItem
            objectName: "CancelButton"
            text: "Cancel"
            Layout.minimumWidth: 80
            onClicked: window.finish(false)
        }
    }
}
