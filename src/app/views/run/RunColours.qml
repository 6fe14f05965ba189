import QtQuick
import Tarnwell.Desktop

// The run pane's own colours, light or dark with the style sheet's dark flag: the script
// highlighting by token kind and the background of a script line that failed.
QtObject {
    readonly property bool dark: TarnwellStyles.dark
    readonly property color sqlKeyword: dark ? "#FF569CD6" : "#FF0000FF"
    readonly property color sqlString: dark ? "#FFCE9178" : "#FFA31515"
    readonly property color sqlComment: dark ? "#FF6A9955" : "#FF008000"
    readonly property color sqlName: dark ? "#FF9CDCFE" : "#FF001080"
    readonly property color sqlNumber: dark ? "#FFB5CEA8" : "#FF098658"
    // A translucent red.
    readonly property color lineError: dark ? "#40E5534B" : "#33E5534B"
    // By style class, as a highlighted line's rich text takes them.
    readonly property var byClass: ({
        keyword: sqlKeyword,
        string: sqlString,
        comment: sqlComment,
        name: sqlName,
        number: sqlNumber
    })
}
