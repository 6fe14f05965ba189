import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// A whole-number spin box over an optional value: empty shows the placeholder, and
// clearing the text gives null. `number` is the view model's value; `edited` passes on
// what the user made of it.
SpinBox {
    id: box

    property var number
    property string placeholder
    readonly property bool empty: number === undefined || number === null
    signal edited(var value)

    editable: true
    value: empty ? from : Math.trunc(number)
    textFromValue: function (value) { return Math.trunc(value).toString() }
    valueFromText: function (text) { return parseInt(text, 10) }
    validator: IntValidator { bottom: box.from; top: box.to }
    onValueModified: edited(value)

    contentItem: TextField {
        objectName: "Field"
        text: box.empty ? "" : box.textFromValue(box.value, Qt.locale())
        placeholderText: box.placeholder
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: box.validator
        readOnly: !box.editable
        background: null
        font: box.font
        onTextEdited: {
            if (text.trim() === "")
                box.edited(null)
        }
        onEditingFinished: {
            if (text.trim() === "")
                return
            const typed = Math.max(box.from, Math.min(box.to, parseInt(text, 10)))
            if (!isNaN(typed))
                box.edited(typed)
        }
    }
}
