pragma Singleton
import QtQuick

// The shell's one style sheet: the colours of the light and dark variants, the fonts
// and sizes of the shared style classes, and the seven icons. The components beside it
// (HeadingText, MutedText, CardBorder, TagBorder, SmallButton, PathIcon ...) are the
// style classes a view puts on its elements.
QtObject {
    id: styles

    // The app binds this to the theme state's isDark; everything drawn with a theme
    // colour below follows it at once.
    property bool dark: false

    // Theme colours: the four roles of the sheet, then the window's own.
    readonly property color chromeBackground: dark ? "#FF2B2B2B" : "#FFF2F2F2"
    readonly property color lowLine: dark ? "#33FFFFFF" : "#33000000"
    readonly property color mutedText: dark ? "#99FFFFFF" : "#99000000"
    readonly property color errorText: dark ? "#FFFF99A4" : "#FFC42B1C"
    readonly property color windowBackground: dark ? "#FF202020" : "#FFFFFFFF"
    readonly property color text: dark ? "#FFFFFFFF" : "#E4000000"
    readonly property color controlBackground: dark ? "#FF3A3A3A" : "#FFF5F5F5"
    readonly property color inputBackground: dark ? "#FF2B2B2B" : "#FFFFFFFF"
    readonly property color accent: dark ? "#FF60CDFF" : "#FF005FB8"
    readonly property color accentText: dark ? "#FF000000" : "#FFFFFFFF"
    // Control edges and focus rings stand out at least 3:1 against the window, the chrome
    // and the input background; texts at least 4.5:1 (disabled ones excepted).
    readonly property color controlEdge: dark ? "#FF9A9A9A" : "#FF767676"
    readonly property color focusRing: accent
    readonly property color hoverFill: dark ? "#FF3D3D3D" : "#FFE3E3E3"
    readonly property color pressedFill: dark ? "#FF4A4A4A" : "#FFD4D4D4"
    // A checked toggle button's fill; the normal text stays readable on it.
    readonly property color checkedFill: dark ? "#FF19384D" : "#FFDDEEFB"
    readonly property color selectedFill: checkedFill
    readonly property color disabledText: dark ? "#FF7A7A7A" : "#FF9E9E9E"
    readonly property color popupBackground: dark ? "#FF2B2B2B" : "#FFFFFFFF"

    // Fixed colours of the tag variants; they do not change with the theme.
    readonly property color amber: "#FFD9A300"
    readonly property color green: "#FF2E9E4F"
    readonly property color red: "#FFD64545"
    readonly property color black: "#FF000000"
    readonly property color white: "#FFFFFFFF"
    readonly property color transparentWhite: "#00FFFFFF"

    // Fonts and sizes of the style classes.
    readonly property string valueFontFamilies: "Cascadia Mono, Consolas, Menlo, DejaVu Sans Mono, monospace"
    // The first of valueFontFamilies installed here; "monospace" lets fontconfig choose.
    readonly property string valueFont: firstInstalled(valueFontFamilies)
    readonly property int headingSize: 20
    readonly property int questionSize: 16
    readonly property int tabSize: 16
    readonly property int columnSize: 12
    readonly property int statusBarButtonSize: 12
    readonly property int tagSize: 11
    readonly property int semiBold: Font.DemiBold
    readonly property int dialogWidth: 480
    readonly property int dialogMargin: 20

    // Icons: path data on a 24 by 24 grid, drawn with PathIcon. Every icon fills with the
    // odd-even rule but the settings icon, whose leading "F1" asks for non-zero.
    readonly property string iconAssistant: "M12,2 L14,9 L21,11 L14,13 L12,20 L10,13 L3,11 L10,9 Z M19,14 L20,17 L23,18 L20,19 L19,22 L18,19 L15,18 L18,17 Z"
    readonly property string iconImage: "M3,5 H21 V19 H3 Z M5,7 V17 H19 V7 Z M6,16 L10,11 L13,14 L15,12 L18,16 Z M8,8 A1.5,1.5 0 1 1 8,11 A1.5,1.5 0 1 1 8,8 Z"
    readonly property string iconCopy: "M9,3 H19 A2,2 0 0 1 21,5 V15 H19 V5 H9 Z M3,7 H15 A2,2 0 0 1 17,9 V21 H3 Z M5,9 V19 H15 V9 Z"
    readonly property string iconClear: "M9,3 H15 L16,5 H20 V7 H4 V5 H8 Z M5,8 H19 L18,21 H6 Z M8,10 V19 H10 V10 Z M14,10 V19 H16 V10 Z"
    readonly property string iconSettings: "F1 M3,6 H21 V8 H3 Z M3,11 H21 V13 H3 Z M3,16 H21 V18 H3 Z M8,4.5 A2.5,2.5 0 1 1 8,9.5 A2.5,2.5 0 1 1 8,4.5 Z M15,9.5 A2.5,2.5 0 1 1 15,14.5 A2.5,2.5 0 1 1 15,9.5 Z M10,14.5 A2.5,2.5 0 1 1 10,19.5 A2.5,2.5 0 1 1 10,14.5 Z"
    readonly property string iconPopOut: "M4,6 A2,2 0 0 1 6,4 H10 V6 H6 V18 H18 V14 H20 V18 A2,2 0 0 1 18,20 H6 A2,2 0 0 1 4,18 Z M13,4 H20 V11 H18 V7.4 L11.4,14 L10,12.6 L16.6,6 H13 Z"
    readonly property string iconDock: "M3,5 H21 V19 H3 Z M5,7 V17 H14 V7 Z"

    function firstInstalled(families) {
        const installed = Qt.fontFamilies()
        const wanted = families.split(",")
        for (let i = 0; i < wanted.length; ++i) {
            const family = wanted[i].trim()
            if (installed.indexOf(family) >= 0)
                return family
        }
        return "monospace"
    }
}
