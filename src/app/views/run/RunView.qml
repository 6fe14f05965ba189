import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// Delegates here reach ids outside them, which Qt 6.4's qmllint accepts only under
// ComponentBehavior: Bound, and that pragma breaks the Loaders of this file.
// qmllint disable unqualified

// The run screen of one saved list over its RunViewModel: the list and script cards, the
// run bar, the four options, progress and the three text lines, the script as numbered
// highlighted lines, and the last run's outcome per database with its messages and
// result sets. Its only code follows the view model's scrollLine to show a script line.
// Every text from outside the program is plain text; only a script line is rich text,
// built from escaped pieces.
Pane {
    id: pane

    required property RunViewModel viewModel
    readonly property int monoSize: 12

    padding: 0
    background: null

    RunColours {
        id: runColours
    }

    TextMetrics {
        id: monoMetrics
        font.family: TarnwellStyles.valueFont
        font.pixelSize: pane.monoSize
        text: "M"
    }

    // Asking twice for the same line scrolls twice: the view model goes through 0.
    Connections {
        target: pane.viewModel
        function onScrollLineChanged() {
            const line = pane.viewModel.scrollLine
            if (line <= 0 || line > pane.viewModel.scriptLines.count)
                return
            scriptLines.positionViewAtIndex(line - 1, ListView.Center)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "TopStack"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 8

            GridLayout {
                Layout.maximumWidth: 960
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 10

                SideCard {
                    objectName: "ListCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    ToolTip.visible: listHover.hovered
                    ToolTip.text: "The databases the script runs on. Add or remove them on the left."
                    ToolTip.delay: 600

                    HoverHandler {
                        id: listHover
                    }

                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 1

                        ColumnText {
                            text: "LIST"
                        }
                        Label {
                            objectName: "ListTitle"
                            Layout.fillWidth: true
                            text: pane.viewModel.title
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: TarnwellStyles.semiBold
                            elide: Text.ElideRight
                        }
                        MutedText {
                            objectName: "ListDetail"
                            Layout.fillWidth: true
                            text: pane.viewModel.detail
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            elide: Text.ElideRight

                            HoverHandler {
                                id: detailHover
                            }
                            PlainToolTip {
                                visible: detailHover.hovered
                                text: pane.viewModel.detail
                            }
                        }
                    }
                }

                SideCard {
                    objectName: "ScriptCard"
                    script: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    HoverHandler {
                        id: scriptHover
                    }
                    PlainToolTip {
                        visible: scriptHover.hovered && pane.viewModel.scriptPath !== ""
                        text: pane.viewModel.scriptPath
                    }

                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 1

                        ColumnText {
                            text: "SCRIPT"
                        }
                        Label {
                            objectName: "ScriptName"
                            Layout.fillWidth: true
                            visible: pane.viewModel.hasScript
                            text: pane.viewModel.scriptName
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: TarnwellStyles.semiBold
                            elide: Text.ElideRight
                        }
                        MutedText {
                            objectName: "NoScript"
                            visible: !pane.viewModel.hasScript
                            text: "None yet"
                            font.pixelSize: 16
                        }
                        MutedText {
                            Layout.fillWidth: true
                            text: "Read from the file each time it runs"
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            RowLayout {
                objectName: "RunBar"
                spacing: 8

                AccentButton {
                    objectName: "RunButton"
                    text: "Run"
                    leftPadding: 16
                    topPadding: 5
                    rightPadding: 16
                    bottomPadding: 5
                    enabled: pane.viewModel.canRun
                    onClicked: pane.viewModel.runCommand()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Run the script on every database in the list (F5). A script that may change something asks first."
                }
                Button {
                    objectName: "StopButton"
                    text: "Stop"
                    visible: pane.viewModel.isBusy
                    enabled: pane.viewModel.canRunCancel
                    onClicked: pane.viewModel.runCancelCommand()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Stop the run (Shift+F5). Databases still running stop where they are; the rest do not start."
                }
                Button {
                    objectName: "OpenScriptButton"
                    text: "Open script..."
                    enabled: pane.viewModel.canOpenScript
                    onClicked: pane.viewModel.openScriptCommand()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Pick the .sql file to run on the list (Ctrl+Shift+O)"
                }
                Button {
                    objectName: "EditScriptButton"
                    text: "Edit script"
                    enabled: pane.viewModel.canEditScript
                    onClicked: pane.viewModel.editScriptCommand()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Open the script in the app your system uses for .sql files. The next run reads it again."
                }
                Button {
                    objectName: "SaveCsvButton"
                    text: "Save results as CSV..."
                    enabled: pane.viewModel.canSaveCsv
                    onClicked: pane.viewModel.saveCsvCommand()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Save the last run's result sets as CSV files in a folder (Ctrl+S). The same result from every database goes in one file when their columns match."
                }
            }

            Flow {
                objectName: "Options"
                Layout.fillWidth: true
                enabled: !pane.viewModel.isBusy
                spacing: 0

                CheckBox {
                    objectName: "TransactionBox"
                    text: "Transaction per database"
                    rightPadding: 20
                    bottomPadding: 6
                    checked: pane.viewModel.transactionPerDatabase
                    onToggled: pane.viewModel.transactionPerDatabase = checked
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Run each database's script in one transaction, rolled back when a batch fails, so a database changes all or nothing"
                }
                CheckBox {
                    objectName: "StopOnErrorBox"
                    text: "Stop on first error"
                    rightPadding: 20
                    bottomPadding: 6
                    checked: pane.viewModel.stopOnFirstError
                    onToggled: pane.viewModel.stopOnFirstError = checked
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Start no more databases once one has failed. Those already running finish."
                }
                Item {
                    implicitWidth: timeoutRow.implicitWidth + 20
                    implicitHeight: timeoutRow.implicitHeight + 6
                    RowLayout {
                        id: timeoutRow
                        spacing: 8
                        Label {
                            text: "Timeout"
                            Layout.alignment: Qt.AlignVCenter
                        }
                        OptionNumberBox {
                            objectName: "TimeoutBox"
                            Layout.preferredWidth: 130
                            from: 0
                            to: 86400
                            stepSize: 30
                            placeholder: "0"
                            number: pane.viewModel.timeoutSeconds
                            onEdited: value => pane.viewModel.timeoutSeconds = value
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "How long one batch may run, in seconds. 0 waits as long as it takes."
                        }
                        MutedText {
                            text: "seconds"
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                }
                Item {
                    implicitWidth: atATimeRow.implicitWidth + 20
                    implicitHeight: atATimeRow.implicitHeight + 6
                    RowLayout {
                        id: atATimeRow
                        spacing: 8
                        Label {
                            text: "At a time"
                            Layout.alignment: Qt.AlignVCenter
                        }
                        OptionNumberBox {
                            objectName: "AtATimeBox"
                            Layout.preferredWidth: 110
                            from: 1
                            to: 32
                            stepSize: 1
                            placeholder: "4"
                            number: pane.viewModel.atATime
                            onEdited: value => pane.viewModel.atATime = value
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "How many databases run at the same time, from 1 to 32"
                        }
                    }
                }
            }

            BusyNote {
                objectName: "BusyNote"
                Layout.fillWidth: true
                active: pane.viewModel.isBusy
                text: pane.viewModel.progress
            }

            ErrorLabel {
                objectName: "ErrorLine"
                Layout.fillWidth: true
                visible: pane.viewModel.hasError
                text: pane.viewModel.error
                textFormat: Text.PlainText
            }

            StatusNote {
                objectName: "MessageLine"
                Layout.fillWidth: true
                text: pane.viewModel.message
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "SummaryLine"
                Layout.fillWidth: true
                visible: pane.viewModel.summary !== ""
                text: pane.viewModel.summary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }

        SplitView {
            objectName: "WorkArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 700
            orientation: Qt.Horizontal

            handle: Item {
                implicitWidth: 12
                HoverHandler {
                    cursorShape: Qt.SplitHCursor
                }
            }

            Rectangle {
                objectName: "ScriptFrame"
                SplitView.preferredWidth: (pane.width - 12) / 2
                SplitView.minimumWidth: 200
                color: "transparent"
                radius: 4
                border.width: 1
                border.color: TarnwellStyles.lowLine

                ColumnLayout {
                    objectName: "ScriptEmpty"
                    anchors.centerIn: parent
                    width: Math.min(360, parent.width - 32)
                    visible: !pane.viewModel.hasScript
                    spacing: 12

                    MutedText {
                        Layout.fillWidth: true
                        text: "Open a .sql file to run on the list's databases. GO splits it into batches, as in SQL Server Management Studio."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Button {
                        objectName: "EmptyOpenScriptButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Open script..."
                        leftPadding: 16
                        topPadding: 6
                        rightPadding: 16
                        bottomPadding: 6
                        enabled: pane.viewModel.canOpenScript
                        onClicked: pane.viewModel.openScriptCommand()
                    }
                }

                ListView {
                    id: scriptLines
                    objectName: "ScriptLines"
                    anchors.fill: parent
                    anchors.margins: 1
                    topMargin: 6
                    bottomMargin: 6
                    visible: pane.viewModel.hasScript
                    clip: true
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.AutoFlickDirection
                    // Sideways room for the longest line without laying every line out.
                    contentWidth: Math.max(width, 48 + 10 + pane.viewModel.scriptLines.longest * monoMetrics.advanceWidth + 8)
                    model: pane.viewModel.scriptLines
                    ScrollBar.vertical: ScrollBar {}
                    ScrollBar.horizontal: ScrollBar {}

                    delegate: Rectangle {
                        id: scriptLine

                        required property int number
                        required property var line
                        required property bool isError

                        objectName: "ScriptLine"
                        width: scriptLines.contentWidth
                        implicitHeight: lineBlock.implicitHeight
                        color: isError ? runColours.lineError : "transparent"

                        MutedText {
                            objectName: "LineNumber"
                            width: 48
                            anchors.verticalCenter: parent.verticalCenter
                            text: scriptLine.number
                            horizontalAlignment: Text.AlignRight
                            font.family: TarnwellStyles.valueFont
                            font.pixelSize: pane.monoSize
                        }
                        SqlLineBlock {
                            id: lineBlock
                            objectName: "LineBlock"
                            x: 48 + 10
                            line: scriptLine.line
                            colours: runColours
                        }
                    }
                }
            }

            Item {
                objectName: "ResultsArea"
                SplitView.fillWidth: true
                SplitView.preferredWidth: (pane.width - 12) / 2
                SplitView.minimumWidth: 200

                MutedText {
                    objectName: "NoResults"
                    anchors.fill: parent
                    visible: pane.viewModel.results.count === 0
                    text: "Run the script to see what it did on each database."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                ColumnLayout {
                    anchors.fill: parent
                    visible: pane.viewModel.results.count > 0
                    spacing: 8

                    ColumnText {
                        text: "DATABASES"
                        Layout.leftMargin: 4
                    }

                    ListView {
                        id: databases
                        objectName: "Databases"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(220, contentHeight)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: pane.viewModel.results
                        ScrollBar.vertical: ScrollBar {}

                        delegate: ItemDelegate {
                            id: databaseItem

                            required property ResultDatabaseViewModel item
                            required property int index

                            objectName: "Database"
                            width: databases.width
                            leftPadding: 8
                            topPadding: 3
                            rightPadding: 8
                            bottomPadding: 3
                            readonly property bool selected: pane.viewModel.selectedResult === item
                            hoverEnabled: true
                            onClicked: pane.viewModel.selectedResult = item

                            // The same selected look as the lists and databases panes.
                            background: Rectangle {
                                radius: 4
                                color: databaseItem.selected ? TarnwellStyles.selectedFill
                                     : databaseItem.hovered ? TarnwellStyles.hoverFill : "transparent"
                                border.width: databaseItem.selected ? 1 : 0
                                border.color: TarnwellStyles.accent
                            }

                            contentItem: RowLayout {
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Label {
                                        objectName: "DatabaseName"
                                        // Whole pixels: a layout that rounds a fractional text
                                        // width down would cut a short name.
                                        Layout.maximumWidth: Math.ceil(implicitWidth)
                                        Layout.fillWidth: true
                                        text: databaseItem.item.name
                                        textFormat: Text.PlainText
                                        color: TarnwellStyles.text
                                        font.weight: TarnwellStyles.semiBold
                                        elide: Text.ElideRight
                                    }
                                    MutedText {
                                        Layout.fillWidth: true
                                        text: databaseItem.item.server
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                                StateTag {
                                    result: databaseItem.item
                                }
                            }
                        }
                    }

                    Loader {
                        objectName: "Detail"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        active: pane.viewModel.selectedResult !== null
                        sourceComponent: DatabaseDetail {
                            result: pane.viewModel.selectedResult
                            monoSize: pane.monoSize
                        }
                    }
                }
            }
        }
    }
}
