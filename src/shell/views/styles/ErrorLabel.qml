import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `error`: an error line, wrapping.
Label {
    color: TarnwellStyles.errorText
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
