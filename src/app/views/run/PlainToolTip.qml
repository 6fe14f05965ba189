import QtQuick
import QtQuick.Controls

// A tooltip whose text is shown as plain text, for texts from outside the program
// (names, paths, cells, server messages): the toolkit's own tooltip would render markup.
ToolTip {
    id: tip

    delay: 600
    contentItem: Label {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
