import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// Style class `tag`: a small rounded label. `variant` is one of "warn", "differs"
// (amber, black text), "source" (green, white text), "target", "failed" (red, white
// text), or empty (the rule-line colour as fill and the normal text colour). The
// variant colours are fixed; the plain tag follows the theme.
Pane {
    id: tag

    property string text
    property string variant
    readonly property color fill: {
        switch (variant) {
        case "warn":
        case "differs":
            return TarnwellStyles.amber
        case "source":
            return TarnwellStyles.green
        case "target":
        case "failed":
            return TarnwellStyles.red
        default:
            return TarnwellStyles.lowLine
        }
    }
    readonly property color foreground: {
        switch (variant) {
        case "warn":
        case "differs":
            return TarnwellStyles.black
        case "source":
        case "target":
        case "failed":
            return TarnwellStyles.white
        default:
            return TarnwellStyles.text
        }
    }

    leftPadding: 6
    topPadding: 1
    rightPadding: 6
    bottomPadding: 1
    Layout.leftMargin: 8
    Layout.alignment: Qt.AlignVCenter
    background: Rectangle {
        radius: 8
        color: tag.fill
    }

    Label {
        text: tag.text
        font.pixelSize: TarnwellStyles.tagSize
        color: tag.foreground
        textFormat: Text.PlainText
    }
}
