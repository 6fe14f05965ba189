import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `value` on a text box: typed values in the monospace font.
TextField {
    font.family: TarnwellStyles.valueFont
}
