import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

// Class `accent`: a dialog's primary button, in the accent colour.
Button {
    highlighted: true
}
