import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's radio button, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: a circle whose edge, dot and focus ring stand out in both themes.
T.RadioButton {
    id: control

    indicator: Rectangle {
        objectName: "RadioIndicator"
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: !control.enabled ? TarnwellStyles.chromeBackground
             : control.down ? TarnwellStyles.pressedFill : TarnwellStyles.inputBackground
        border.width: control.checked ? 2 : 1
        border.color: !control.enabled ? TarnwellStyles.disabledText
                    : control.checked ? TarnwellStyles.accent : TarnwellStyles.controlEdge

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            visible: control.checked
            color: control.enabled ? TarnwellStyles.accent : TarnwellStyles.disabledText
        }

        FocusRing {
            visible: control.visualFocus
            radius: width / 2
        }
    }
}
