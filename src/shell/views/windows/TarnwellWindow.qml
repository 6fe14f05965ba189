import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A top-level window of the program: the theme's window colour, and a palette from the
// style sheet that every control, pop-up menu and tooltip inside it inherits, so both
// themes reach the toolkit's own parts too.
ApplicationWindow {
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
    palette.mid: TarnwellStyles.lowLine
    palette.dark: TarnwellStyles.controlEdge
    palette.placeholderText: TarnwellStyles.mutedText
    palette.toolTipBase: TarnwellStyles.chromeBackground
    palette.toolTipText: TarnwellStyles.text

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
