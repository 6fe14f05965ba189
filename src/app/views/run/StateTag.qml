import QtQuick
import Tarnwell.Desktop
import Tarnwell.Fanwick.Desktop

// A database's state as a pill: green when it succeeded, red when it failed, amber when
// it was stopped, plain grey when it did not run; its tooltip says why.
TagBorder {
    id: tag

    required property ResultDatabaseViewModel result

    objectName: "StateTag"
    text: result.stateText
    variant: result.isSucceeded ? "source" : result.isFailed ? "failed" : result.isStopped ? "differs" : ""
    hoverEnabled: true

    PlainToolTip {
        visible: tag.hovered
        text: tag.result.tip
    }
}
