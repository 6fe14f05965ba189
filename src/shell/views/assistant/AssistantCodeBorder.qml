import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// The assistant panel's `code` box: a shaded, rounded block for code.
Pane {
    leftPadding: 8
    topPadding: 6
    rightPadding: 8
    bottomPadding: 6

    background: Rectangle {
        radius: 4
        color: TarnwellStyles.chromeBackground
    }
}
