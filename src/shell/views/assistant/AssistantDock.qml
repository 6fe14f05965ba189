pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tarnwell.Desktop

// The assistant beside a tool's content: a frame with a line and a drag handle on its
// left edge holding one AssistantPanel. Dragging the handle resizes it (the width is
// kept in the width file at the end of each drag); the panel's pop-out button moves the
// assistant into an AssistantWindow of its own, and closing that window brings it back.
Item {
    id: dock

    // The conversation to show (the tool's assistant view model).
    property AssistantConversation assistant
    // The pop-out window while the assistant is popped out, else null.
    property Window popOutWindow: null
    readonly property alias model: dockModel
    readonly property alias panel: panel

    // A window's low line and the theme's medium-low line, for the handle.
    readonly property color mediumLowLine: TarnwellStyles.dark ? "#66FFFFFF" : "#66000000"

    implicitWidth: dockModel.width
    implicitHeight: panel.implicitHeight
    Layout.preferredWidth: dockModel.width
    Layout.minimumWidth: dockModel.width
    Layout.maximumWidth: dockModel.width
    Layout.fillHeight: true

    // Opens the pop-out window, or brings the open one to the front.
    function popOut() {
        if (!dockModel.popOut()) {
            if (popOutWindow) {
                popOutWindow.raise()
                popOutWindow.requestActivate()
            }
            return
        }
        const owner = dock.Window.window
        const window = popOutComponent.createObject(dock, { "transientParent": owner })
        if (!window) {
            dockModel.dockBack()
            return
        }
        window.assistant = Qt.binding(() => dock.assistant)
        popOutWindow = window
        if (owner) {
            window.x = owner.x + Math.round((owner.width - window.width) / 2)
            window.y = owner.y + Math.round((owner.height - window.height) / 2)
        }
        window.show()
        window.requestActivate()
    }

    // Closes the pop-out window; the dock takes its place again once it has closed.
    function closePopOut() {
        if (popOutWindow)
            popOutWindow.close()
    }

    function poppedIn(window) {
        if (window !== popOutWindow)
            return
        popOutWindow = null
        window.destroy()
        dockModel.dockBack()
    }

    onVisibleChanged: {
        if (!visible)
            closePopOut()
    }
    Window.onWindowChanged: {
        if (!Window.window)
            closePopOut()
    }
    Component.onDestruction: closePopOut()

    // The dock's window closing takes the pop-out window with it.
    Connections {
        target: dock.Window.window
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (dock.Window.window && !dock.Window.window.visible)
                dock.closePopOut()
        }
    }

    AssistantDockViewModel {
        id: dockModel
    }

    Component {
        id: popOutComponent

        AssistantWindow {
            id: window
            onVisibleChanged: {
                if (!visible)
                    dock.poppedIn(window)
            }
        }
    }

    Rectangle {
        id: frame
        objectName: "Frame"
        anchors.fill: parent
        visible: !dockModel.isPoppedOut
        color: "transparent"

        // One line along the left edge.
        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: TarnwellStyles.lowLine
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 1
            spacing: 0

            Rectangle {
                id: handle
                objectName: "Handle"
                Layout.fillHeight: true
                implicitWidth: 6
                color: dragArea.pressed ? dock.mediumLowLine
                     : dragArea.containsMouse ? TarnwellStyles.lowLine
                     : TarnwellStyles.transparentWhite

                MouseArea {
                    id: dragArea

                    // Where the last step left the pointer, in window coordinates: the
                    // handle itself moves as the dock widens.
                    property real lastX: 0

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeHorCursor
                    preventStealing: true

                    onPressed: (mouse) => {
                        lastX = mapToItem(null, mouse.x, mouse.y).x
                    }
                    onPositionChanged: (mouse) => {
                        if (!pressed)
                            return
                        const x = mapToItem(null, mouse.x, mouse.y).x
                        const window = dock.Window.window
                        dockModel.dragStep(x - lastX, window ? window.width : -1)
                        lastX = x
                    }
                    onReleased: dockModel.dragEnd()
                    onCanceled: dockModel.dragEnd()
                }
            }

            AssistantPanel {
                id: panel
                objectName: "Panel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                assistant: dock.assistant
                canPopOut: true
                onPopOutRequested: dock.popOut()
            }
        }
    }
}
