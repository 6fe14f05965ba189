import QtQuick
import QtQuick.Controls as T
import QtQuick.Controls.impl
import Tarnwell.Desktop

// The toolkit's button, shown wherever a view imports Tarnwell.Desktop after
// QtQuick.Controls: its fill comes from the palette's button colour (the accent for an
// AccentButton), with an edge and a focus ring that stand out in both themes. A flat
// button shows a fill only under the pointer; a checked one is tinted.
T.Button {
    id: control

    readonly property bool accentFill: Qt.colorEqual(palette.button, TarnwellStyles.accent)

    // The palette is set whole by the window, so a button greys its own text when disabled.
    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? control.palette.buttonText : TarnwellStyles.disabledText
    }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 24
        radius: 3
        visible: !control.flat || control.down || control.hovered || control.checked || control.visualFocus
        color: {
            if (control.accentFill)
                return control.down ? Qt.darker(control.palette.button, 1.15)
                     : control.hovered ? Qt.lighter(control.palette.button, 1.08) : control.palette.button
            if (control.down)
                return TarnwellStyles.pressedFill
            if (control.checked)
                return TarnwellStyles.checkedFill
            if (control.hovered)
                return TarnwellStyles.hoverFill
            return control.flat ? "transparent" : TarnwellStyles.controlBackground
        }
        border.width: control.visualFocus ? 2 : (control.flat && !control.checked ? 0 : 1)
        border.color: control.visualFocus ? (control.accentFill ? TarnwellStyles.text : TarnwellStyles.focusRing)
                    : control.checked ? TarnwellStyles.accent
                    : control.enabled ? (control.accentFill ? control.palette.button : TarnwellStyles.controlEdge)
                    : TarnwellStyles.disabledText
    }
}
