import QtQuick
import QtQuick.Shapes
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's check box, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: a box whose edge, tick and focus ring stand out in both themes.
T.CheckBox {
    id: control

    indicator: Rectangle {
        objectName: "CheckIndicator"
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        readonly property bool filled: control.checkState !== Qt.Unchecked
        color: !control.enabled ? TarnwellStyles.chromeBackground
             : filled ? TarnwellStyles.accent
             : control.down ? TarnwellStyles.pressedFill : TarnwellStyles.inputBackground
        border.width: 1
        border.color: !control.enabled ? TarnwellStyles.disabledText
                    : filled ? TarnwellStyles.accent : TarnwellStyles.controlEdge

        Shape {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            antialiasing: true

            ShapePath {
                strokeColor: control.enabled ? TarnwellStyles.accentText : TarnwellStyles.disabledText
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 4
                startY: 8.5
                PathLine { x: 7; y: 11.5 }
                PathLine { x: 12.5; y: 5 }
            }
        }

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 2
            visible: control.checkState === Qt.PartiallyChecked
            color: TarnwellStyles.accentText
        }

        FocusRing {
            visible: control.visualFocus
            radius: 5
        }
    }
}
