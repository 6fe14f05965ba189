import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A tab item: font 16, at least 40 high, padding 12 at the sides.
TabButton {
    leftPadding: 12
    topPadding: 0
    rightPadding: 12
    bottomPadding: 0
    font.pixelSize: TarnwellStyles.tabSize
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
}
