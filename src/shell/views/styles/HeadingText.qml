import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `heading`.
Label {
    font.pixelSize: TarnwellStyles.headingSize
    font.weight: TarnwellStyles.semiBold
    textFormat: Text.PlainText
}
