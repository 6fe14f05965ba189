import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `value` on a text block: a value in the monospace font.
Label {
    font.family: TarnwellStyles.valueFont
    textFormat: Text.PlainText
}
