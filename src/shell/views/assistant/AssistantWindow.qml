import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// The assistant in a window of its own, popped out of the dock. Its panel offers the
// Dock button, which closes the window; the dock then shows the panel again. Whoever
// opens it gives it the conversation.
ApplicationWindow {
    id: window

    property alias assistant: panel.assistant
    readonly property alias panel: panel

    title: "Tarnwell AI Assistant"
    width: 520
    height: 720
    minimumWidth: 320
    minimumHeight: 400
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
    palette.placeholderText: TarnwellStyles.mutedText
    palette.toolTipBase: TarnwellStyles.chromeBackground
    palette.toolTipText: TarnwellStyles.text

    AssistantPanel {
        id: panel
        objectName: "Panel"
        anchors.fill: parent
        canDock: true
        onDockRequested: window.close()
    }
}
