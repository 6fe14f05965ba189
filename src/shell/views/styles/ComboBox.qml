import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's drop-down, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: an edge and a focus ring that stand out in both themes.
T.ComboBox {
    id: control

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: control.editable ? TarnwellStyles.inputBackground
             : control.down ? TarnwellStyles.pressedFill
             : control.hovered ? TarnwellStyles.hoverFill : TarnwellStyles.controlBackground
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? TarnwellStyles.focusRing
                    : control.enabled ? TarnwellStyles.controlEdge : TarnwellStyles.disabledText
    }
}
