pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// Draws a window's NativeMenu inside the window: one flat button per top-level item,
// each opening its submenu below it with the gestures written beside the items. While
// one menu is open, pointing at another button opens that one instead. The gestures
// themselves work through MenuKeys, not through this bar.
RowLayout {
    id: bar

    // The NativeMenu to draw (usually the window's `NativeMenu.menu`).
    property NativeMenuModel menu
    // The index of the open drop-down, or -1.
    property int openIndex: -1

    spacing: 0

    Repeater {
        model: bar.menu ? bar.menu.items : []

        delegate: AbstractButton {
            id: top

            required property NativeMenuItemModel modelData
            required property int index
            readonly property NativeMenuModel submenu: modelData.submenu

            objectName: "MenuBarItem_" + modelData.header
            text: modelData.header
            enabled: modelData.enabled
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            leftPadding: 10
            rightPadding: 10
            topPadding: 5
            bottomPadding: 5
            Accessible.role: Accessible.MenuItem

            contentItem: Label {
                text: top.text
                color: TarnwellStyles.text
                verticalAlignment: Text.AlignVCenter
            }

            background: Rectangle {
                radius: 4
                color: dropDown.opened || top.down ? TarnwellStyles.lowLine
                     : top.hovered ? TarnwellStyles.hoverFill : "transparent"
                border.width: top.visualFocus ? 2 : 0
                border.color: TarnwellStyles.focusRing
            }

            function openDropDown() {
                if (top.submenu) {
                    bar.openIndex = top.index
                    dropDown.open()
                } else {
                    top.modelData.click()
                }
            }

            onClicked: dropDown.opened ? dropDown.close() : openDropDown()
            onHoveredChanged: {
                if (hovered && bar.openIndex >= 0 && bar.openIndex !== index && top.submenu)
                    openDropDown()
            }
            Keys.onDownPressed: openDropDown()

            Connections {
                target: bar
                function onOpenIndexChanged() {
                    if (bar.openIndex !== top.index && dropDown.opened)
                        dropDown.close()
                }
            }

            Menu {
                id: dropDown
                objectName: "MenuDropDown_" + top.modelData.header
                y: top.height
                onClosed: if (bar.openIndex === top.index) bar.openIndex = -1

                Instantiator {
                    model: top.submenu ? top.submenu.items : []
                    delegate: NativeMenuEntry {
                        onRan: dropDown.close()
                    }
                    onObjectAdded: (index, object) => dropDown.insertItem(index, object)
                    onObjectRemoved: (index, object) => dropDown.removeItem(object)
                }
            }
        }
    }
}
