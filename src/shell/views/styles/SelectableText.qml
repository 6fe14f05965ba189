import QtQuick
import Tarnwell.Desktop

// A read-only text the user can select and copy; `muted` and `value` are the style
// classes of the same names.
TextEdit {
    property bool muted: false
    property bool value: false

    readOnly: true
    textFormat: TextEdit.PlainText
    selectByMouse: true
    selectByKeyboard: true
    color: muted ? TarnwellStyles.mutedText : TarnwellStyles.text
    selectionColor: TarnwellStyles.accent
    selectedTextColor: TarnwellStyles.accentText
    // The linter reads Qt.application as the core application, which has no font.
    font.family: value ? TarnwellStyles.valueFont : Qt.application.font.family // qmllint disable type
}
