import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Class `side`: a summary card with a coloured edge on the left, amber or, for the
// script (`script`), the accent colour.
Pane {
    id: card

    property bool script: false

    leftPadding: 16
    topPadding: 6
    rightPadding: 12
    bottomPadding: 6
    background: Rectangle {
        radius: 4
        color: TarnwellStyles.chromeBackground
        Rectangle {
            width: 4
            height: parent.height
            radius: 2
            color: card.script ? TarnwellStyles.accent : TarnwellStyles.amber
        }
    }
}
