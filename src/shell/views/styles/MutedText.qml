import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `muted`: secondary text.
Label {
    color: TarnwellStyles.mutedText
    textFormat: Text.PlainText
}
