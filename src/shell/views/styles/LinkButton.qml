import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A hyperlink button: link-coloured text, underlined under the pointer, no padding.
AbstractButton {
    id: link

    padding: 0
    hoverEnabled: true
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    contentItem: Text {
        text: link.text
        // The linter reads Qt.application as the core application, which has no font.
        font.pixelSize: link.font.pixelSize > 0 ? link.font.pixelSize : Qt.application.font.pixelSize // qmllint disable type
        font.underline: link.hovered || link.visualFocus
        color: TarnwellStyles.accent
        textFormat: Text.PlainText
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
