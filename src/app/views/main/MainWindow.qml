import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Delegates here reach ids outside them, which Qt 6.4's qmllint accepts only under
// ComponentBehavior: Bound, and that pragma breaks the Loaders of this file.
// qmllint disable unqualified

// The tool's one main window over its MainViewModel: the menu and the account in the
// header, the lists and the databases of the selected list on the left, the run pane of
// the selected list on the right, the status bar with the assistant toggle and the docked
// assistant. Everything shown comes from the view model; the window keeps no state of its
// own beyond the closing rule and the settings, help, about and exit handlers.
TarnwellWindow {
    id: window

    required property MainViewModel viewModel

    readonly property string busyCloseText: "Stop the run, or wait for it to finish, before closing."

    // The selected item's row in a pane's model, or -1.
    function rowOf(model, item) {
        if (!item)
            return -1
        for (let row = 0; row < model.count; ++row) {
            if (model.at(row) === item)
                return row
        }
        return -1
    }

    // Moves a pane's selection one row up or down and keeps it in sight.
    function step(view, selected, by) {
        const count = view.model.count
        if (count === 0)
            return null
        const row = rowOf(view.model, selected)
        const next = row < 0 ? (by > 0 ? 0 : count - 1) : Math.max(0, Math.min(count - 1, row + by))
        view.positionViewAtIndex(next, ListView.Contain)
        return view.model.at(next)
    }

    function showSettings() {
        MainWindowActions.openSettings(window.contentItem, window.viewModel)
    }

    title: "Tarnwell SQL Fanwick"
    width: 1280
    height: 800
    minimumWidth: 1040
    minimumHeight: 480

    NativeMenu.menu: applicationMenu

    Component.onCompleted: {
        // At the centre of its screen when it first opens.
        x = Screen.virtualX + Math.max(0, Math.round((Screen.width - width) / 2))
        y = Screen.virtualY + Math.max(0, Math.round((Screen.height - height) / 2))
    }

    onClosing: (close) => {
        if (window.viewModel.current && window.viewModel.current.isBusy) {
            close.accepted = false
            window.viewModel.message = window.busyCloseText
        }
    }

    NativeMenu {
        id: applicationMenu

        NativeMenuItem {
            header: "File"
            NativeMenu {
                NativeMenuItem {
                    header: "New list..."
                    gesture: "Ctrl+N"
                    enabled: window.viewModel.canNewList
                    onTriggered: window.viewModel.newListCommand()
                }
                NativeMenuItem {
                    header: "Open project..."
                    gesture: "Ctrl+O"
                    enabled: window.viewModel.canOpenProject
                    onTriggered: window.viewModel.openProjectCommand()
                }
                NativeMenuItem {
                    header: "Save as project..."
                    gesture: "Ctrl+Shift+S"
                    enabled: window.viewModel.canSaveProject
                    onTriggered: window.viewModel.saveProjectCommand()
                }
                NativeMenuSeparator {}
                NativeMenuItem {
                    header: "Settings..."
                    onTriggered: window.showSettings()
                }
                NativeMenuSeparator {}
                NativeMenuItem {
                    header: "Exit"
                    onTriggered: window.close()
                }
            }
        }

        NativeMenuItem {
            header: "Run"
            NativeMenu {
                NativeMenuItem {
                    header: "Run"
                    gesture: "F5"
                    enabled: window.viewModel.canRun
                    onTriggered: window.viewModel.runCommand()
                }
                NativeMenuItem {
                    header: "Stop"
                    gesture: "Shift+F5"
                    enabled: window.viewModel.canStop
                    onTriggered: window.viewModel.stopCommand()
                }
                NativeMenuSeparator {}
                NativeMenuItem {
                    header: "Open script..."
                    gesture: "Ctrl+Shift+O"
                    enabled: window.viewModel.canOpenScript
                    onTriggered: window.viewModel.openScriptCommand()
                }
                NativeMenuItem {
                    header: "Save results as CSV..."
                    gesture: "Ctrl+S"
                    enabled: window.viewModel.canSaveCsv
                    onTriggered: window.viewModel.saveCsvCommand()
                }
                NativeMenuSeparator {}
                NativeMenuItem {
                    header: "Add databases..."
                    gesture: "Ctrl+E"
                    enabled: window.viewModel.canAddDatabases
                    onTriggered: window.viewModel.addDatabasesCommand()
                }
                NativeMenuItem {
                    header: "Rename list..."
                    gesture: "F2"
                    enabled: window.viewModel.canRenameList
                    onTriggered: window.viewModel.renameListCommand()
                }
                NativeMenuItem {
                    header: "Remove list"
                    enabled: window.viewModel.canRemoveList
                    onTriggered: window.viewModel.removeListCommand()
                }
                NativeMenuSeparator {}
                NativeMenuItem {
                    header: "Forget saved password"
                    enabled: window.viewModel.canForgetPassword
                    onTriggered: window.viewModel.forgetPasswordCommand()
                }
            }
        }

        NativeMenuItem {
            header: "View"
            NativeMenu {
                NativeMenuItem {
                    header: "AI Assistant"
                    gesture: "Ctrl+Shift+A"
                    enabled: window.viewModel.canToggleAssistant
                    onTriggered: window.viewModel.toggleAssistantCommand()
                }
            }
        }

        NativeMenuItem {
            header: "Help"
            NativeMenu {
                NativeMenuItem {
                    header: "Tarnwell SQL Fanwick help"
                    onTriggered: MainWindowActions.openHelp()
                }
                NativeMenuItem {
                    header: "About Tarnwell SQL Fanwick"
                    onTriggered: MainWindowActions.openAbout(window.contentItem)
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBorder {
            objectName: "Header"
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                spacing: 12

                NativeMenuBar {
                    objectName: "MenuBar"
                    menu: applicationMenu
                    Layout.alignment: Qt.AlignVCenter
                }

                ErrorLabel {
                    objectName: "AccountError"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    visible: window.viewModel.account.hasError
                    text: window.viewModel.account.error
                }

                Item {
                    Layout.fillWidth: true
                    visible: !window.viewModel.account.hasError
                }

                AccountMenu {
                    objectName: "AccountMenu"
                    viewModel: window.viewModel.account
                    onSettingsClick: window.showSettings()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The lists pane and the databases pane.
            ColumnLayout {
                objectName: "ListsPane"
                // A column 300 across, its margins of 12 included: a layout adds margins
                // to an item's own width.
                Layout.preferredWidth: 300 - 2 * 12
                Layout.minimumWidth: 300 - 2 * 12
                Layout.maximumWidth: 300 - 2 * 12
                Layout.fillHeight: true
                Layout.margins: 12
                spacing: 0

                RowLayout {
                    objectName: "ListsHeading"
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.bottomMargin: 6
                    visible: !window.viewModel.isEmpty

                    ColumnText {
                        text: "LISTS"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }

                    Button {
                        objectName: "NewListButton"
                        text: "+"
                        font.pixelSize: 16
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 0
                        bottomPadding: 0
                        enabled: window.viewModel.canNewList
                        ToolTip.text: "New list (Ctrl+N)"
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        Accessible.name: "New list"
                        onClicked: window.viewModel.newListCommand()
                    }
                }

                ErrorLabel {
                    objectName: "ListsError"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    visible: window.viewModel.hasError
                    text: window.viewModel.error
                }

                StatusNote {
                    objectName: "MessageNote"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    text: window.viewModel.message
                    color: TarnwellStyles.mutedText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ColumnLayout {
                        objectName: "StartBlock"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        anchors.topMargin: 12
                        spacing: 12
                        visible: window.viewModel.isEmpty

                        MutedText {
                            Layout.fillWidth: true
                            text: "A list is the databases a script runs on, on one server or many. Run a .sql file on all of them at once and see what each one did."
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }

                        AccentButton {
                            objectName: "StartNewListButton"
                            text: "New list..."
                            Layout.alignment: Qt.AlignHCenter
                            leftPadding: 16
                            rightPadding: 16
                            topPadding: 6
                            bottomPadding: 6
                            enabled: window.viewModel.canNewList
                            onClicked: window.viewModel.newListCommand()
                        }
                    }

                    ColumnLayout {
                        objectName: "ListsArea"
                        anchors.fill: parent
                        spacing: 6
                        visible: !window.viewModel.isEmpty

                        ListView {
                            id: listsBox
                            objectName: "ListsBox"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(260, contentHeight)
                            Layout.maximumHeight: 260
                            // Alone in the column while no list is selected: keep to the top.
                            Layout.alignment: Qt.AlignTop
                            clip: true
                            focus: true
                            activeFocusOnTab: true
                            keyNavigationEnabled: false
                            boundsBehavior: Flickable.StopAtBounds
                            enabled: !window.viewModel.isRunning
                            model: window.viewModel.lists
                            ScrollBar.vertical: ScrollBar {}
                            Accessible.role: Accessible.List
                            Accessible.name: "Lists"

                            delegate: PaneItem {
                                required property ListItemViewModel item

                                width: ListView.view.width
                                name: item.name
                                description: item.description
                                nameWeight: Font.DemiBold
                                rowMargin: 2
                                selected: window.viewModel.selected === item
                                onChosen: {
                                    window.viewModel.selected = item
                                    listsBox.forceActiveFocus()
                                }
                                onMenuAsked: listsMenu.popup()
                            }

                            Keys.onUpPressed: window.viewModel.selected = window.step(listsBox, window.viewModel.selected, -1)
                            Keys.onDownPressed: window.viewModel.selected = window.step(listsBox, window.viewModel.selected, 1)
                            Keys.onDeletePressed: if (window.viewModel.canRemoveList) window.viewModel.removeListCommand()
                            Keys.onPressed: (event) => {
                                if (event.key === Qt.Key_F2 && event.modifiers === Qt.NoModifier) {
                                    if (window.viewModel.canRenameList)
                                        window.viewModel.renameListCommand()
                                    event.accepted = true
                                }
                            }

                            // Inside the box: the view clips what lies outside it.
                            Rectangle {
                                anchors.fill: parent
                                color: "transparent"
                                radius: 4
                                border.width: 2
                                border.color: TarnwellStyles.focusRing
                                visible: listsBox.activeFocus
                            }

                            Menu {
                                id: listsMenu
                                objectName: "ListsMenu"

                                HintMenuItem {
                                    text: "Add databases..."
                                    hint: "Ctrl+E"
                                    enabled: window.viewModel.canAddDatabases
                                    onTriggered: window.viewModel.addDatabasesCommand()
                                }
                                HintMenuItem {
                                    text: "Rename list..."
                                    hint: "F2"
                                    enabled: window.viewModel.canRenameList
                                    onTriggered: window.viewModel.renameListCommand()
                                }
                                HintMenuItem {
                                    text: "Save as project..."
                                    enabled: window.viewModel.canSaveProject
                                    onTriggered: window.viewModel.saveProjectCommand()
                                }
                                MenuSeparator {}
                                HintMenuItem {
                                    text: "Remove list"
                                    hint: "Delete"
                                    enabled: window.viewModel.canRemoveList
                                    onTriggered: window.viewModel.removeListCommand()
                                }
                            }
                        }

                        RowLayout {
                            objectName: "DatabasesHeading"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.topMargin: 12
                            visible: window.viewModel.hasList

                            ColumnText {
                                text: "DATABASES"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                            }

                            Button {
                                objectName: "AddDatabasesButton"
                                text: "+"
                                font.pixelSize: 16
                                leftPadding: 10
                                rightPadding: 10
                                topPadding: 0
                                bottomPadding: 0
                                enabled: window.viewModel.canAddDatabases
                                ToolTip.text: "Add databases to the list (Ctrl+E)"
                                ToolTip.visible: hovered
                                ToolTip.delay: 500
                                Accessible.name: "Add databases"
                                onClicked: window.viewModel.addDatabasesCommand()
                            }
                        }

                        Item {
                            objectName: "DatabasesPane"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            visible: window.viewModel.hasList

                            ColumnLayout {
                                objectName: "NoDatabasesBlock"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                anchors.topMargin: 8
                                spacing: 12
                                visible: window.viewModel.databaseCount === 0

                                MutedText {
                                    Layout.fillWidth: true
                                    text: "No databases yet."
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignHCenter
                                }

                                Button {
                                    objectName: "EmptyAddDatabasesButton"
                                    text: "Add databases..."
                                    Layout.alignment: Qt.AlignHCenter
                                    leftPadding: 16
                                    rightPadding: 16
                                    topPadding: 6
                                    bottomPadding: 6
                                    enabled: window.viewModel.canAddDatabases
                                    onClicked: window.viewModel.addDatabasesCommand()
                                }
                            }

                            ListView {
                                id: databasesBox
                                objectName: "DatabasesBox"
                                anchors.fill: parent
                                visible: window.viewModel.databaseCount > 0
                                clip: true
                                activeFocusOnTab: true
                                keyNavigationEnabled: false
                                boundsBehavior: Flickable.StopAtBounds
                                // Thousands of rows: only the rows in sight exist, and rows
                                // scrolled away are reused for the ones coming in.
                                reuseItems: true
                                cacheBuffer: 200
                                enabled: !window.viewModel.isRunning
                                model: window.viewModel.databases
                                ScrollBar.vertical: ScrollBar {}
                                Accessible.role: Accessible.List
                                Accessible.name: "Databases"

                                delegate: PaneItem {
                                    required property DatabaseItemViewModel item

                                    width: ListView.view.width
                                    name: item.name
                                    description: item.description
                                    describeInToolTip: true
                                    selected: window.viewModel.selectedDatabase === item
                                    onChosen: {
                                        window.viewModel.selectedDatabase = item
                                        databasesBox.forceActiveFocus()
                                    }
                                    onMenuAsked: databasesMenu.popup()
                                }

                                Keys.onUpPressed: window.viewModel.selectedDatabase = window.step(databasesBox, window.viewModel.selectedDatabase, -1)
                                Keys.onDownPressed: window.viewModel.selectedDatabase = window.step(databasesBox, window.viewModel.selectedDatabase, 1)
                                Keys.onDeletePressed: if (window.viewModel.canRemoveDatabase) window.viewModel.removeDatabaseCommand()

                                // A refilled pane has nothing selected: the binding's other way.
                                Connections {
                                    target: window.viewModel.databases
                                    function onModelReset() { window.viewModel.selectedDatabase = null }
                                }

                                Rectangle {
                                    anchors.fill: parent
                                    color: "transparent"
                                    radius: 4
                                    border.width: 2
                                    border.color: TarnwellStyles.focusRing
                                    visible: databasesBox.activeFocus
                                }

                                Menu {
                                    id: databasesMenu
                                    objectName: "DatabasesMenu"

                                    HintMenuItem {
                                        text: "Forget saved password"
                                        enabled: window.viewModel.canForgetPassword
                                        onTriggered: window.viewModel.forgetPasswordCommand()
                                    }
                                    MenuSeparator {}
                                    HintMenuItem {
                                        text: "Remove from list"
                                        hint: "Delete"
                                        enabled: window.viewModel.canRemoveDatabase
                                        onTriggered: window.viewModel.removeDatabaseCommand()
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The run area.
            Item {
                objectName: "RunArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 12

                MutedText {
                    objectName: "PickListText"
                    anchors.fill: parent
                    visible: !window.viewModel.hasCurrent
                    text: "Pick a list to open its script and run it."
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                }

                // The run pane needs 700 across for its script and results; a narrower
                // area (the assistant docked on a small screen) scrolls sideways instead of
                // cutting the pane off.
                Flickable {
                    id: runScroll
                    objectName: "RunScroll"
                    anchors.fill: parent
                    visible: window.viewModel.hasCurrent
                    clip: true
                    interactive: false
                    contentWidth: Math.max(width, 700)
                    contentHeight: height
                    ScrollBar.horizontal: ScrollBar {
                        id: runBar
                        policy: runScroll.contentWidth > runScroll.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    Loader {
                        objectName: "RunHost"
                        width: runScroll.contentWidth
                        height: runScroll.height - (runScroll.contentWidth > runScroll.width ? runBar.height + 2 : 0)
                        active: window.viewModel.hasCurrent
                        sourceComponent: RunView {
                            viewModel: window.viewModel.current
                        }
                    }
                }
            }

            Rectangle {
                objectName: "AssistantArea"
                Layout.fillHeight: true
                Layout.preferredWidth: assistantDock.implicitWidth
                color: TarnwellStyles.windowBackground
                visible: window.viewModel.showAssistant

                AssistantDock {
                    id: assistantDock
                    objectName: "AssistantDock"
                    anchors.fill: parent
                    assistant: window.viewModel.assistant
                    visible: window.viewModel.showAssistant
                }
            }
        }

        StatusBar {
            objectName: "StatusBar"
            Layout.fillWidth: true
            tools: BarButton {
                id: assistantToggle
                objectName: "AssistantToggle"
                checkable: true
                iconPath: TarnwellStyles.iconAssistant
                Accessible.name: "AI Assistant"
                ToolTip.text: "Ask about the script, the databases and how the last run went (Ctrl+Shift+A)"
                ToolTip.visible: hovered
                ToolTip.delay: 500
                onToggled: window.viewModel.showAssistant = checked

                Binding {
                    target: assistantToggle
                    property: "checked"
                    value: window.viewModel.showAssistant
                    restoreMode: Binding.RestoreNone
                }
            }
        }
    }
}
