import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A top-level window of the program: the theme's window colour, and a palette from the
// style sheet that every control, pop-up menu and tooltip inside it inherits, so both
// themes reach the toolkit's own parts too.
ApplicationWindow {
    id: window

    color: TarnwellStyles.windowBackground

    palette.window: TarnwellStyles.windowBackground
    palette.windowText: TarnwellStyles.text
    palette.base: TarnwellStyles.inputBackground
    palette.alternateBase: TarnwellStyles.chromeBackground
    palette.text: TarnwellStyles.text
    palette.button: TarnwellStyles.controlBackground
    palette.buttonText: TarnwellStyles.text
    palette.brightText: TarnwellStyles.white
    palette.highlight: TarnwellStyles.accent
    palette.highlightedText: TarnwellStyles.accentText
    palette.link: TarnwellStyles.accent
    palette.light: TarnwellStyles.inputBackground
    palette.midlight: TarnwellStyles.hoverFill
    palette.mid: TarnwellStyles.lowLine
    palette.dark: TarnwellStyles.controlEdge
    palette.shadow: TarnwellStyles.controlEdge
    palette.placeholderText: TarnwellStyles.mutedText
    palette.toolTipBase: TarnwellStyles.chromeBackground
    palette.toolTipText: TarnwellStyles.text

    // The toolkit's own file and folder pickers, drawn in the window when the desktop offers
    // none, were made for a light palette: a chosen row's text is highlightedText over a pale
    // tint of the highlight, and the folder bar behind its path is always white. Inside them
    // the row text is the normal text colour and the folder bar takes the input background.
    Connections {
        target: window.Overlay.overlay
        function onChildrenChanged() {
            const items = window.Overlay.overlay.children
            for (let i = 0; i < items.length; ++i) {
                const picker = items[i]
                const list = picker.contentItem ? picker.contentItem.objectName : ""
                if (list !== "fileDialogListView" && list !== "folderDialogListView")
                    continue
                picker.palette.highlightedText = TarnwellStyles.text
                const parts = picker.header && picker.header.contentItem ? picker.header.contentItem.children : []
                for (let j = 0; j < parts.length; ++j) {
                    if (parts[j].upButton !== undefined && parts[j].background)
                        parts[j].background.color = Qt.binding(() => TarnwellStyles.inputBackground)
                }
            }
        }
    }

    // Tooltips often repeat names and messages from outside the program: the one tooltip
    // the controls share shows plain text, never markup.
    Item {
        Component.onCompleted: {
            const shared = ToolTip.toolTip
            if (shared && shared.contentItem && shared.contentItem.textFormat !== undefined)
                shared.contentItem.textFormat = Text.PlainText
        }
    }
}
