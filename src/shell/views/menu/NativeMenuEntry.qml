import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// One entry of a drawn NativeMenu's drop-down: the item's header with its gesture at the
// right, or a thin rule for a separator (never focused or clicked).
MenuItem {
    id: entry

    required property NativeMenuItemModel modelData
    readonly property bool separator: modelData.separator

    signal ran()

    objectName: separator ? "MenuSeparator" : "MenuItem_" + modelData.header
    text: separator ? "" : modelData.header
    enabled: !separator && modelData.enabled
    height: separator ? 9 : implicitHeight
    implicitHeight: separator ? 9 : Math.max(28, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12

    contentItem: RowLayout {
        spacing: 24
        visible: !entry.separator

        Label {
            objectName: "Header"
            text: entry.text
            Layout.fillWidth: true
            color: entry.enabled ? TarnwellStyles.text : TarnwellStyles.disabledText
            verticalAlignment: Text.AlignVCenter
        }

        Label {
            objectName: "Gesture"
            text: entry.separator ? "" : entry.modelData.gestureText
            visible: text !== ""
            color: entry.enabled ? TarnwellStyles.mutedText : TarnwellStyles.disabledText
            verticalAlignment: Text.AlignVCenter
        }
    }

    background: Item {
        implicitWidth: 200
        implicitHeight: entry.separator ? 9 : 28

        Rectangle {
            visible: !entry.separator
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            radius: 4
            color: entry.highlighted ? TarnwellStyles.hoverFill : "transparent"
            border.width: entry.visualFocus ? 2 : 0
            border.color: TarnwellStyles.focusRing
        }

        Rectangle {
            visible: entry.separator
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            height: 1
            color: TarnwellStyles.lowLine
        }
    }

    onTriggered: {
        ran()
        modelData.click()
    }
}
