pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarnwell.Desktop

// The assistant's chat surface: the header with what the assistant uses and its four
// icon buttons, the conversation, the error line, the images attached to the next
// question, the question box and Ask/Stop. It shows `assistant` (the conversation) and
// adds the desktop's input paths: Ctrl+Enter sends, a pasted or dropped screenshot or
// image file is attached, the image picker, the settings dialog.
FocusScope {
    id: panel

    // The conversation to show; null shows an empty panel that does nothing.
    property AssistantConversation assistant
    // Which of the pop-out and dock buttons shows: the dock sets canPopOut on its
    // panel, the pop-out window canDock on its own.
    property bool canPopOut: false
    property bool canDock: false
    // How a message and an attached image are drawn.
    property Component messageTemplate: defaultMessageTemplate
    property Component attachedTemplate: defaultAttachedTemplate

    readonly property AssistantConversation conversation: panelModel.conversation
    readonly property alias model: panelModel

    signal popOutRequested()
    signal dockRequested()

    // Scrolls the conversation to its end, now and as the new messages are laid out.
    function scrollToEnd() {
        const flickable = conversationView.contentItem as Flickable
        flickable.contentY = Math.max(0, flickable.contentHeight - flickable.height)
    }

    function openSettings() {
        panelModel.openSettings(panel.Window.window)
    }

    implicitWidth: Math.max(280, layout.implicitWidth + 24)
    implicitHeight: layout.implicitHeight + 24
    Layout.minimumWidth: 280

    AssistantPanelViewModel {
        id: panelModel
        assistant: panel.assistant
        onMessagesChanged: {
            scrollSettle.restart()
            // The linter takes Qt.callLater for a property.
            Qt.callLater(panel.scrollToEnd) // qmllint disable type
        }
        onSettingsClosed: question.forceActiveFocus()
    }

    // The messages are laid out a little after they arrive; until then the end moves.
    Timer {
        id: scrollSettle
        interval: 200
    }

    Connections {
        target: conversationView.contentItem
        function onContentHeightChanged() {
            if (scrollSettle.running)
                panel.scrollToEnd()
        }
    }

    // A message: who wrote it with its copy button, the question's images, "Thinking..."
    // while an answer is still empty, an action's arguments with the copy of its
    // command, the Run and Skip of a changing action, its result, the text's blocks and
    // the note. Every text from outside the program is shown as plain text.
    Component {
        id: defaultMessageTemplate

        AssistantMessageBorder {
            id: message

            required property AssistantMessageViewModel item

            objectName: "Message"
            Layout.fillWidth: true
            user: item.isUser
            assistant: item.isAnswer
            action: item.isAction

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    ColumnText {
                        objectName: "Who"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: message.item.who
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "CopyButton"
                        iconPath: TarnwellStyles.iconCopy
                        visible: message.item.canCopy
                        onClicked: panel.conversation.copyCommand(message.item)
                        ToolTip.visible: hovered
                        ToolTip.text: "Copy"
                        Accessible.name: "Copy"
                    }
                }

                Flow {
                    objectName: "MessageImages"
                    Layout.fillWidth: true
                    visible: message.item.hasImages

                    Repeater {
                        model: message.item.images
                        delegate: messageImageTemplate
                    }
                }

                MutedText {
                    objectName: "Thinking"
                    text: "Thinking..."
                    visible: message.item.isAnswer && message.item.text === ""
                }

                RowLayout {
                    objectName: "CommandRow"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: message.item.isAction

                    AssistantMessageText {
                        objectName: "Arguments"
                        Layout.fillWidth: true
                        muted: true
                        font.family: TarnwellStyles.valueFont
                        font.pixelSize: 12
                        text: message.item.arguments
                    }
                    IconButton {
                        objectName: "CopyCommandButton"
                        Layout.alignment: Qt.AlignTop
                        iconPath: TarnwellStyles.iconCopy
                        visible: message.item.canCopyScript
                        onClicked: panel.conversation.copyTextCommand(message.item.script)
                        ToolTip.visible: hovered
                        ToolTip.text: "Copy the command"
                        Accessible.name: "Copy the command"
                    }
                }

                ColumnLayout {
                    objectName: "Decision"
                    Layout.fillWidth: true
                    spacing: 6
                    visible: message.item.isPending

                    RowLayout {
                        spacing: 8

                        AccentButton {
                            objectName: "RunButton"
                            text: "Run"
                            onClicked: message.item.runCommand()
                        }
                        Button {
                            objectName: "SkipButton"
                            text: "Skip"
                            onClicked: message.item.skipCommand()
                        }
                    }
                    MutedText {
                        Layout.fillWidth: true
                        text: "This changes something. Run it, skip it, or type what to do instead."
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }

                ScrollView {
                    id: resultView
                    objectName: "ResultView"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(140, resultText.implicitHeight)
                    Layout.maximumHeight: 140
                    visible: message.item.isAction
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    ScrollBar.vertical.policy: resultText.implicitHeight > 140 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff

                    AssistantMessageText {
                        id: resultText
                        objectName: "Result"
                        width: resultView.availableWidth
                        font.pixelSize: 12
                        text: message.item.result
                    }
                }

                Repeater {
                    objectName: "Blocks"
                    model: message.item.blocks
                    delegate: blockTemplate
                }

                MutedText {
                    objectName: "Note"
                    Layout.fillWidth: true
                    text: message.item.note
                    visible: message.item.hasNote
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // An image sent with a question.
    Component {
        id: messageImageTemplate

        AssistantThumbBorder {
            id: sent

            required property AssistantImageViewModel modelData

            ToolTip.visible: sentHover.hovered
            ToolTip.text: modelData.sizeText

            HoverHandler {
                id: sentHover
            }
            CoverImage {
                implicitWidth: 96
                implicitHeight: 64
                bytes: sent.modelData.bytes
            }
        }
    }

    // One prose or code block of a message's text.
    Component {
        id: blockTemplate

        ColumnLayout {
            id: block

            required property AssistantBlockViewModel item

            objectName: "Block"
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            spacing: 0

            AssistantMessageText {
                objectName: "Prose"
                Layout.fillWidth: true
                visible: !block.item.isCode
                InlineCode.text: block.item.isCode ? "" : block.item.text
                InlineCode.background: TarnwellStyles.chromeBackground
            }

            AssistantCodeBorder {
                objectName: "Code"
                Layout.fillWidth: true
                visible: block.item.isCode

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        ColumnText {
                            objectName: "Language"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            text: block.item.language
                            elide: Text.ElideRight
                        }
                        IconButton {
                            objectName: "CopyCodeButton"
                            iconPath: TarnwellStyles.iconCopy
                            onClicked: panel.conversation.copyTextCommand(block.item.text)
                            ToolTip.visible: hovered
                            ToolTip.text: "Copy the code"
                            Accessible.name: "Copy"
                        }
                    }
                    AssistantMessageText {
                        objectName: "CodeText"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        font.family: TarnwellStyles.valueFont
                        font.pixelSize: 12
                        text: block.item.isCode ? block.item.text : ""
                    }
                }
            }
        }
    }

    // An image waiting for the next question, with its remove button.
    Component {
        id: defaultAttachedTemplate

        AssistantThumbBorder {
            id: attached

            required property AssistantImageViewModel item

            objectName: "AttachedImage"
            ToolTip.visible: attachedHover.hovered
            ToolTip.text: item.sizeText

            HoverHandler {
                id: attachedHover
            }
            Item {
                implicitWidth: 96
                implicitHeight: 64

                CoverImage {
                    anchors.fill: parent
                    bytes: attached.item.bytes
                }
                AssistantRemoveButton {
                    objectName: "RemoveImageButton"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    iconPath: TarnwellStyles.iconClear
                    onClicked: panel.conversation.removeImageCommand(attached.item)
                    ToolTip.visible: hovered
                    ToolTip.text: "Remove this image"
                    Accessible.name: "Remove this image"
                }
            }
        }
    }

    FileDialog {
        id: picker
        title: "Add an image"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp)"]
        onAccepted: panelModel.attachPicked(selectedFiles)
    }

    // Files or a bitmap dragged over the panel are offered a copy.
    DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
            if (panelModel.offersCopy(drag.urls, drag.formats))
                drag.accept(Qt.CopyAction)
            else
                drag.accepted = false
        }
        onDropped: (drop) => {
            const format = panelModel.imageFormatOf(drop.formats)
            // Read even beside links: a link that is no file leaves the bitmap to count.
            const image = format === "" ? new ArrayBuffer(0) : drop.getDataAsArrayBuffer(format)
            panelModel.drop(drop.urls, image)
            drop.accept(Qt.CopyAction)
        }
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: "Tarnwell AI Assistant"
                    font.weight: TarnwellStyles.semiBold
                    elide: Text.ElideRight
                }
                MutedText {
                    objectName: "UsingText"
                    Layout.fillWidth: true
                    text: panel.conversation ? panel.conversation.using : ""
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    visible: panel.conversation ? panel.conversation.isSetUp : false
                }
            }

            IconButton {
                objectName: "ClearButton"
                iconPath: TarnwellStyles.iconClear
                enabled: panel.conversation ? panel.conversation.canClear : false
                onClicked: panel.conversation.clearCommand()
                ToolTip.visible: hovered
                ToolTip.text: "Clear the conversation"
                Accessible.name: "Clear"
            }

            IconButton {
                objectName: "SettingsButton"
                iconPath: TarnwellStyles.iconSettings
                onClicked: panel.openSettings()
                ToolTip.visible: hovered
                ToolTip.text: "Settings: the provider, the model and your key"
                Accessible.name: "Settings"
            }

            IconButton {
                objectName: "PopOutButton"
                iconPath: TarnwellStyles.iconPopOut
                visible: panel.canPopOut
                onClicked: panel.popOutRequested()
                ToolTip.visible: hovered
                ToolTip.text: "Pop out: show the assistant in a window of its own"
                Accessible.name: "Pop out"
            }

            IconButton {
                objectName: "DockButton"
                iconPath: TarnwellStyles.iconDock
                visible: panel.canDock
                onClicked: panel.dockRequested()
                ToolTip.visible: hovered
                ToolTip.text: "Dock: put the assistant back beside the tool"
                Accessible.name: "Dock"
            }
        }

        // The conversation.
        ScrollView {
            id: conversationView
            objectName: "Conversation"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: contentColumn
                width: conversationView.availableWidth
                spacing: 0

                CardBorder {
                    objectName: "SetUpCard"
                    Layout.fillWidth: true
                    visible: panel.conversation ? !panel.conversation.isSetUp : false

                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 8

                        Label {
                            Layout.fillWidth: true
                            text: "Bring your own key"
                            font.weight: TarnwellStyles.semiBold
                        }
                        MutedText {
                            Layout.fillWidth: true
                            text: "Pick Anthropic or OpenAI, name a model, and paste your key. Tarnwell keeps the key in the system's secure store and sends it only to that provider, with the script, the list's databases and options, and the last run's messages and first rows. Passwords and other keys never leave."
                            wrapMode: Text.Wrap
                        }
                        AccentButton {
                            objectName: "SetUpButton"
                            Layout.alignment: Qt.AlignLeft
                            text: "Set up the assistant"
                            onClicked: panel.openSettings()
                        }
                    }
                }

                MutedText {
                    objectName: "EmptyHint"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    text: "Ask about what you are looking at. The assistant sees the script, the list's databases and options, and the last run's messages and first rows, never your passwords or keys."
                    wrapMode: Text.Wrap
                    visible: panel.conversation ? panel.conversation.isSetUp && panel.conversation.isEmpty : false
                }

                Repeater {
                    objectName: "Messages"
                    model: panel.conversation ? panel.conversation.messages : null
                    delegate: panel.messageTemplate
                }
            }
        }

        ErrorLabel {
            objectName: "ErrorText"
            Layout.fillWidth: true
            text: panel.conversation ? panel.conversation.error : ""
            visible: text !== ""
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            Flow {
                objectName: "AttachedImages"
                Layout.fillWidth: true
                visible: panel.conversation ? panel.conversation.hasAttached : false

                Repeater {
                    model: panel.conversation ? panel.conversation.attached : null
                    delegate: panel.attachedTemplate
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                ScrollView {
                    id: questionView
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(120, question.implicitHeight)
                    Layout.maximumHeight: 120
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                    TextArea {
                        id: question
                        objectName: "Question"
                        placeholderText: "Ask the assistant. Ctrl+Enter sends. Paste or drop a screenshot to ask about it."
                        wrapMode: TextEdit.Wrap
                        enabled: panel.conversation ? panel.conversation.isSetUp : false
                        text: panel.conversation ? panel.conversation.input : ""
                        onTextChanged: {
                            if (panel.conversation && panel.conversation.input !== text)
                                panel.conversation.input = text
                        }
                        // Before the box: Ctrl+Enter sends, Ctrl+V attaches a picture.
                        Keys.onPressed: (event) => {
                            if (panelModel.questionKey(event.key, event.modifiers))
                                event.accepted = true
                        }
                    }
                }

                IconButton {
                    objectName: "AddImageButton"
                    Layout.alignment: Qt.AlignBottom
                    iconPath: TarnwellStyles.iconImage
                    enabled: panel.conversation ? panel.conversation.isSetUp : false
                    onClicked: {
                        if (panel.conversation && panel.Window.window)
                            picker.open()
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: "Add an image: a screenshot or a picture to ask about"
                    Accessible.name: "Add an image"
                }

                ColumnLayout {
                    Layout.alignment: Qt.AlignBottom
                    spacing: 0

                    AccentButton {
                        objectName: "AskButton"
                        text: "Ask"
                        visible: panel.conversation ? !panel.conversation.isBusy : true
                        enabled: panel.conversation ? panel.conversation.canSend : false
                        onClicked: panelModel.send()
                    }
                    Button {
                        objectName: "StopButton"
                        text: "Stop"
                        visible: panel.conversation ? panel.conversation.isBusy : false
                        enabled: panel.conversation ? panel.conversation.canAskCancel : false
                        onClicked: panel.conversation.askCancelCommand()
                    }
                }
            }
        }
    }
}
