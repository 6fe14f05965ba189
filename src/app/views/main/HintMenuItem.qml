import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

// A context-menu item with its key gesture written at the right as a hint only: the
// list's own key binding or the window's menu gesture does the work.
MenuItem {
    id: entry

    property string hint

    contentItem: RowLayout {
        spacing: 24

        Label {
            text: entry.text
            Layout.fillWidth: true
            color: entry.enabled ? (entry.highlighted ? TarnwellStyles.accentText : TarnwellStyles.text)
                                 : TarnwellStyles.disabledText
            verticalAlignment: Text.AlignVCenter
        }

        Label {
            text: entry.hint
            visible: text !== ""
            color: entry.enabled ? (entry.highlighted ? TarnwellStyles.accentText : TarnwellStyles.mutedText)
                                 : TarnwellStyles.disabledText
            verticalAlignment: Text.AlignVCenter
        }
    }
}
