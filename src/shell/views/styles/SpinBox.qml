import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's number box, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: an edge and a focus ring that stand out in both themes.
T.SpinBox {
    id: control

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: control.enabled ? TarnwellStyles.inputBackground : TarnwellStyles.chromeBackground
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? TarnwellStyles.focusRing
                    : control.enabled ? TarnwellStyles.controlEdge : TarnwellStyles.disabledText
    }
}
