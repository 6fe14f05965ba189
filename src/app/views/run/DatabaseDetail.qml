pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// The selected database's outcome: its name and state, the outcome line, and two tabs,
// its messages (an error's line as a link to the script) and its result sets as grids.
// Each database keeps its own tab.
ColumnLayout {
    id: detail

    required property ResultDatabaseViewModel result
    property int monoSize: 12

    spacing: 6

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            HeadingText {
                objectName: "DetailName"
                Layout.fillWidth: true
                text: detail.result.name
                elide: Text.ElideRight

                HoverHandler {
                    id: nameHover
                }
                PlainToolTip {
                    visible: nameHover.hovered
                    text: detail.result.name
                }
            }
            StateTag {
                result: detail.result
            }
        }
        MutedText {
            objectName: "DetailOutcome"
            Layout.fillWidth: true
            text: detail.result.outcome
            textFormat: Text.PlainText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    TabBar {
        id: tabs
        objectName: "DetailTabs"
        Layout.fillWidth: true
        currentIndex: detail.result.tab
        onCurrentIndexChanged: detail.result.tab = currentIndex

        TarnwellTabButton {
            objectName: "MessagesTab"
            text: detail.result.messagesHeader
            width: implicitWidth
        }
        TarnwellTabButton {
            objectName: "ResultsTab"
            text: detail.result.resultsHeader
            width: implicitWidth
        }
    }

    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: detail.result.tab

        Item {
            MutedText {
                objectName: "NoMessages"
                x: 4
                y: 8
                visible: !detail.result.hasMessages
                text: "No messages."
            }

            ListView {
                id: messages
                objectName: "Messages"
                anchors.fill: parent
                topMargin: 4
                bottomMargin: 4
                visible: detail.result.hasMessages
                clip: true
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                model: detail.result.messages
                ScrollBar.vertical: ScrollBar {}

                delegate: RowLayout {
                    id: message

                    required property MessageViewModel item

                    objectName: "Message"
                    width: messages.width - 12
                    spacing: 0

                    LinkButton {
                        objectName: "LineLink"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        Layout.rightMargin: 8
                        visible: message.item.hasLine
                        text: message.item.lineText
                        font.family: TarnwellStyles.valueFont
                        font.pixelSize: detail.monoSize
                        onClicked: message.item.goToLineCommand()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Show this line in the script"
                    }
                    TextEdit {
                        objectName: "MessageText"
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: message.item.text
                        color: message.item.isError ? TarnwellStyles.errorText : TarnwellStyles.text
                        selectionColor: TarnwellStyles.accent
                        selectedTextColor: TarnwellStyles.accentText
                        font.family: TarnwellStyles.valueFont
                        font.pixelSize: detail.monoSize
                    }
                }
            }
        }

        Item {
            MutedText {
                objectName: "NoRows"
                x: 4
                y: 8
                visible: !detail.result.hasResultSets
                text: "The script returned no rows here."
            }

            ResultGrid {
                objectName: "ResultGrid"
                anchors.fill: parent
                visible: detail.result.hasResultSets
                grid: detail.result.hasResultSets ? detail.result.grid : null
            }
        }
    }
}
