import QtQuick
import QtQuick.Controls as T
import Tarnwell.Desktop

// The toolkit's text box, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: an edge that stands out in both themes, two pixels in the focus
// colour while it has the focus.
T.TextField {
    id: control

    color: TarnwellStyles.text
    placeholderTextColor: TarnwellStyles.mutedText
    selectionColor: TarnwellStyles.accent
    selectedTextColor: TarnwellStyles.accentText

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
