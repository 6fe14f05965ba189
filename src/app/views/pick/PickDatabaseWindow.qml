import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// The add-databases dialog over a PickDatabaseViewModel (`viewModel`): Azure SQL
// databases the signed-in account can see, or the databases of one server, listed or
// typed by name. It closes once the view model is done, cancels the listing and the pick
// when it closes (Cancel, Escape, the title bar, or done), and stays centred on its old
// middle while its height follows the content.
DialogWindow {
    id: dialog

    // The PickDatabaseViewModel of this opening.
    required property PickDatabaseViewModel viewModel
    readonly property bool azure: viewModel.isAzure
    readonly property bool sqlLogin: viewModel.useSqlLogin

    title: viewModel.title
    width: 640
    height: Math.min(780, Math.ceil(body.implicitHeight) + 2 * TarnwellStyles.dialogMargin)
    spacing: 0
    cancelButton: cancelButtonItem

    CentreKeeper {
        objectName: "CentreKeeper"
        window: dialog
    }

    Connections {
        target: dialog.viewModel
        function onIsDoneChanged() {
            if (dialog.viewModel.isDone)
                dialog.close()
        }
    }

    onVisibleChanged: {
        if (!visible) {
            viewModel.listCancelCommand()
            viewModel.pickCancelCommand()
        }
    }

    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 10

            HeadingText {
                objectName: "TitleText"
                Layout.fillWidth: true
                text: dialog.title
                wrapMode: Text.Wrap
            }

            RowLayout {
                spacing: 16

                ButtonGroup { id: sourceGroup }

                RadioButton {
                    objectName: "AzureChoice"
                    text: "Azure SQL"
                    ButtonGroup.group: sourceGroup
                    checked: dialog.azure
                    onToggled: if (checked) dialog.viewModel.isAzure = true
                }

                RadioButton {
                    objectName: "ServerChoice"
                    text: "SQL Server by name"
                    ButtonGroup.group: sourceGroup
                    checked: !dialog.azure
                    onToggled: if (checked) dialog.viewModel.isAzure = false
                }
            }

            MutedText {
                objectName: "AzureNote"
                Layout.fillWidth: true
                visible: dialog.azure
                text: "Lists the Azure SQL databases your Tarnwell account can see. Sign in first."
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                objectName: "ServerPart"
                Layout.fillWidth: true
                visible: !dialog.azure
                spacing: 8

                TextField {
                    objectName: "ServerBox"
                    Layout.fillWidth: true
                    placeholderText: "Server, such as sql01, sql01\\dev or contoso.database.windows.net"
                    text: dialog.viewModel.serverName
                    onTextEdited: dialog.viewModel.serverName = text
                }

                RowLayout {
                    spacing: 16

                    ButtonGroup { id: signInGroup }

                    RadioButton {
                        objectName: "WindowsChoice"
                        text: "Windows account"
                        ButtonGroup.group: signInGroup
                        checked: dialog.viewModel.useWindows
                        onToggled: if (checked) dialog.viewModel.useWindows = true
                    }

                    RadioButton {
                        objectName: "EntraChoice"
                        text: "Entra account"
                        ButtonGroup.group: signInGroup
                        checked: dialog.viewModel.useEntra
                        onToggled: if (checked) dialog.viewModel.useEntra = true
                    }

                    RadioButton {
                        objectName: "SqlLoginChoice"
                        text: "SQL login"
                        ButtonGroup.group: signInGroup
                        checked: dialog.sqlLogin
                        onToggled: if (checked) dialog.viewModel.useSqlLogin = true
                    }
                }

                GridLayout {
                    objectName: "LoginPart"
                    Layout.fillWidth: true
                    visible: dialog.sqlLogin
                    columns: 2
                    columnSpacing: 8

                    TextField {
                        objectName: "LoginBox"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        placeholderText: "Login, such as sa"
                        text: dialog.viewModel.userName
                        onTextEdited: dialog.viewModel.userName = text
                    }

                    PasswordField {
                        id: passwordBox
                        objectName: "PasswordBox"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        placeholderText: "Password"
                        text: dialog.viewModel.password
                        onTextEdited: dialog.viewModel.password = text
                    }
                }

                CheckBox {
                    objectName: "RememberBox"
                    visible: dialog.sqlLogin
                    text: "Remember the password in the system's secure store"
                    checked: dialog.viewModel.rememberPassword
                    onToggled: dialog.viewModel.rememberPassword = checked
                }

                CheckBox {
                    objectName: "TrustBox"
                    text: "Trust the server's certificate"
                    checked: dialog.viewModel.trustServerCertificate
                    onToggled: dialog.viewModel.trustServerCertificate = checked
                }

                MutedText {
                    Layout.fillWidth: true
                    text: "Windows and Entra need no password; Entra uses the account signed in at the top right. A SQL login's password is kept until the app closes, or in the system's secure store if you tick Remember; never in a file. Trust the certificate only for servers on your own network with a self-signed one."
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Button {
                    objectName: "ListButton"
                    text: "List databases"
                    enabled: dialog.viewModel.canList
                    onClicked: dialog.viewModel.listCommand()
                }

                Button {
                    objectName: "TickAllButton"
                    text: "Tick all"
                    visible: dialog.viewModel.choices.count > 0
                    ToolTip.visible: hovered
                    ToolTip.text: "Tick every database found, or clear them all"
                    onClicked: dialog.viewModel.tickAllCommand()
                }

                BusyNote {
                    objectName: "BusyNote"
                    Layout.alignment: Qt.AlignVCenter
                    active: dialog.viewModel.isBusy
                }

                MutedText {
                    objectName: "StatusText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    visible: dialog.viewModel.hasStatus
                    text: dialog.viewModel.status
                    wrapMode: Text.Wrap
                }
            }
        }

        ListView {
            id: choiceList
            objectName: "ChoiceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(400, contentHeight)
            Layout.maximumHeight: 400
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.viewModel.choices
            ScrollBar.vertical: ScrollBar {}

            delegate: CheckBox {
                id: choice

                required property DatabaseChoiceViewModel item

                width: ListView.view.width
                topInset: 1
                bottomInset: 1
                topPadding: 1 + padding
                bottomPadding: 1 + padding
                // The item goes before the delegate when the view model is dropped first.
                // The text also puts the indicator at the start; the content shows it.
                text: choice.item ? choice.item.label : ""
                checked: choice.item ? choice.item.isTicked : false
                onToggled: if (choice.item) choice.item.isTicked = checked

                contentItem: ColumnLayout {
                    spacing: 1

                    Label {
                        Layout.fillWidth: true
                        leftPadding: choice.indicator ? choice.indicator.width + choice.spacing : 0
                        text: choice.item ? choice.item.label : ""
                        textFormat: Text.PlainText
                        font.weight: TarnwellStyles.semiBold
                        elide: Text.ElideRight
                    }

                    MutedText {
                        Layout.fillWidth: true
                        leftPadding: choice.indicator ? choice.indicator.width + choice.spacing : 0
                        text: choice.item ? choice.item.detail : ""
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 10

            TextField {
                objectName: "DatabaseBox"
                Layout.fillWidth: true
                visible: !dialog.azure
                placeholderText: "Or type a database's name"
                text: dialog.viewModel.databaseName
                onTextEdited: dialog.viewModel.databaseName = text
            }

            ErrorLabel {
                objectName: "ErrorText"
                Layout.fillWidth: true
                visible: dialog.viewModel.hasError
                text: dialog.viewModel.error
            }

            // Filled across with the buttons at the right: a layout whose visible items
            // cannot grow would shrink to them, and the buttons jump left when the name
            // box and the error line are hidden.
            RowLayout {
                objectName: "ButtonRow"
                Layout.fillWidth: true
                spacing: 10

                Item {
                    Layout.fillWidth: true
                }

                AccentButton {
                    objectName: "AddButton"
                    text: "Add databases"
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 5
                    bottomPadding: 5
                    enabled: !dialog.viewModel.isBusy && dialog.viewModel.canPick
                    onClicked: dialog.viewModel.pickCommand()
                }

                Button {
                    id: cancelButtonItem
                    objectName: "CancelButton"
                    text: "Cancel"
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: dialog.close()
                }
            }
        }
    }
}
