import QtQuick
import Tarnwell.Desktop

// Selectable text inside a `message` box: it wraps.
SelectableText {
    wrapMode: TextEdit.Wrap
}
