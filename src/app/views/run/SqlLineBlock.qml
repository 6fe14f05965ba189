import QtQuick
import Tarnwell.Desktop

// One highlighted script line, selectable and copyable. The rich text is built in C++
// from the line's pieces, every piece escaped, so script text never becomes markup.
TextEdit {
    id: block

    // A SqlLine, or undefined for none.
    property var line
    // A RunColours.
    required property RunColours colours

    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    activeFocusOnPress: true
    wrapMode: TextEdit.NoWrap
    textFormat: TextEdit.RichText
    text: line ? line.richText(colours.byClass) : ""
    color: TarnwellStyles.text
    selectionColor: TarnwellStyles.accent
    selectedTextColor: TarnwellStyles.accentText
    font.family: TarnwellStyles.valueFont
    font.pixelSize: 12
}
