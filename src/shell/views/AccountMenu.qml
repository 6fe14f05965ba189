import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// The account button of a window's top bar: the signed-in user's photo, or a person
// glyph, and a drop-down menu to sign in and out, check for updates and open the
// settings. Everything it shows comes from its AccountViewModel. "Settings..." only
// raises settingsClick; the host opens the dialog, for example with
// `onSettingsClick: AccountMenuActions.openSettings(accountMenu, accountMenu.viewModel)`.
AccountButton {
    id: accountMenu

    // The AccountViewModel.
    required property AccountViewModel viewModel
    readonly property bool signedIn: viewModel.isSignedIn
    readonly property bool showsPhoto: viewModel.hasPhoto
    // A person, head and shoulders.
    readonly property string personPath: "M7.5,7 A4.5,4.5 0 1 0 16.5,7 A4.5,4.5 0 1 0 7.5,7 Z M3,21 C3,16.5 7,14 12,14 C17,14 21,16.5 21,21 Z"
    property alias dropDown: dropDown

    // "Settings..." was picked.
    signal settingsClick()

    // The `accent` class while signed in.
    highlighted: signedIn
    Accessible.name: "Account"
    ToolTip.text: viewModel.accountText
    // Never over the drop-down it opens, whose header says the same.
    ToolTip.visible: hovered && !dropDown.visible && ToolTip.text !== ""
    ToolTip.delay: 500

    background: Rectangle {
        radius: 17
        color: accountMenu.highlighted
               ? (accountMenu.down ? Qt.darker(TarnwellStyles.accent, 1.2) : TarnwellStyles.accent)
               : accountMenu.down ? TarnwellStyles.lowLine
               : accountMenu.hovered ? TarnwellStyles.chromeBackground : "transparent"
        border.width: accountMenu.visualFocus ? 2 : 0
        border.color: accountMenu.highlighted ? TarnwellStyles.text : TarnwellStyles.accent
    }

    contentItem: Item {
        implicitWidth: 34
        implicitHeight: 34

        // One glyph per look: a PathIcon does not repaint when only its colour changes.
        Item {
            objectName: "AccountGlyph"
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: !accountMenu.showsPhoto

            PathIcon {
                anchors.fill: parent
                visible: !accountMenu.highlighted
                color: TarnwellStyles.text
                path: accountMenu.personPath
            }

            PathIcon {
                anchors.fill: parent
                visible: accountMenu.highlighted
                color: TarnwellStyles.accentText
                path: accountMenu.personPath
            }
        }

        CoverImage {
            objectName: "AccountPhoto"
            clipShape: CoverImage.Circle
            anchors.fill: parent
            visible: accountMenu.showsPhoto
            bytes: accountMenu.viewModel.photo
        }
    }

    onClicked: dropDown.open()

    Menu {
        id: dropDown
        objectName: "AccountDropDown"
        // Below the button, its right edge on the button's.
        x: accountMenu.width - width
        y: accountMenu.height
        // Wide enough for the whole account line.
        width: Math.max(implicitWidth, header.visible ? header.implicitWidth : 0)

        MenuItem {
            id: header
            objectName: "AccountHeader"
            visible: accountMenu.signedIn
            height: visible ? implicitHeight : 0
            enabled: false
            contentItem: ColumnLayout {
                spacing: 2

                Label {
                    objectName: "AccountHeaderText"
                    text: accountMenu.viewModel.accountText
                    font.weight: 600
                    color: TarnwellStyles.text
                    textFormat: Text.PlainText
                }

                Label {
                    objectName: "AccountHeaderTenant"
                    visible: accountMenu.viewModel.hasTenantText
                    text: accountMenu.viewModel.tenantText
                    font.pixelSize: 12
                    color: TarnwellStyles.text
                    textFormat: Text.PlainText
                }
            }
        }

        MenuSeparator {
            objectName: "AccountSeparator"
            visible: accountMenu.signedIn
            height: visible ? implicitHeight : 0
        }

        MenuItem {
            objectName: "SignInItem"
            text: "Sign in"
            visible: !accountMenu.signedIn
            height: visible ? implicitHeight : 0
            enabled: accountMenu.viewModel.canSignIn
            onTriggered: accountMenu.viewModel.signInCommand()
        }

        MenuItem {
            objectName: "CancelSignInItem"
            text: "Cancel sign in"
            visible: accountMenu.viewModel.isBusy
            height: visible ? implicitHeight : 0
            enabled: accountMenu.viewModel.canSignInCancel
            onTriggered: accountMenu.viewModel.signInCancelCommand()
        }

        MenuItem {
            objectName: "UpdatesItem"
            text: "Check for updates..."
            onTriggered: AccountMenuActions.checkForUpdates(accountMenu)
        }

        MenuItem {
            objectName: "SettingsItem"
            text: "Settings..."
            onTriggered: accountMenu.settingsClick()
        }

        MenuItem {
            objectName: "SignOutItem"
            text: "Sign out"
            visible: accountMenu.signedIn
            height: visible ? implicitHeight : 0
            enabled: accountMenu.viewModel.canSignOut
            onTriggered: accountMenu.viewModel.signOutCommand()
        }
    }
}
