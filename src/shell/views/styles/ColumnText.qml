import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Style class `column`: a column heading of a grid.
Label {
    color: TarnwellStyles.mutedText
    font.pixelSize: TarnwellStyles.columnSize
    font.weight: TarnwellStyles.semiBold
    textFormat: Text.PlainText
}
