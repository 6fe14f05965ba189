import QtQuick
import Tarnwell.Desktop

// The assistant in a window of its own, popped out of the dock. Its panel offers the
// Dock button, which closes the window; the dock then shows the panel again. Whoever
// opens it gives it the conversation.
TarnwellWindow {
    id: window

    property alias assistant: panel.assistant
    readonly property alias panel: panel

    title: "Tarnwell AI Assistant"
    width: 520
    height: 720
    minimumWidth: 320
    minimumHeight: 400

    AssistantPanel {
        id: panel
        objectName: "Panel"
        anchors.fill: parent
        canDock: true
        onDockRequested: window.close()
    }
}
