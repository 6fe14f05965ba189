#pragma once

// For shell tests that load QML: links the Tarnwell.Desktop plugin into the test program
// (include this header in one file per program) and runs coroutines to their end.

#include "support/app/Running.h"

#include <QCoroTask>
#include <QQmlExtensionPlugin>
#include <QtTest>

#include <exception>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)

namespace Tarnwell::Testing {

// A task started now whose outcome a test reads once it has finished, under the
// lower-case names these tests use.
template<typename T>
class Started : public Running<T>
{
public:
    using Running<T>::Running;

    bool done() const { return this->Done(); }
    // Spins the event loop until the task ends; false after the time-out.
    bool wait(int timeoutMs = 10000) const { return this->Wait(timeoutMs); }
    std::exception_ptr error() const { return this->Error(); }
    const auto &value() const { return this->Value(); }
};

// A window of the given size around one AssistantPanel, showing the window's
// `conversation` in the theme its `dark` property names.
inline QByteArray AssistantPanelWindowQml(int width, int height)
{
    return QByteArray(R"(
import QtQuick
import Tarnwell.Desktop

Window {
    id: root
    property QtObject conversation
    property bool dark: false
    width: )") + QByteArray::number(width) + "\n    height: " + QByteArray::number(height) + R"(
    color: TarnwellStyles.windowBackground
    onDarkChanged: TarnwellStyles.dark = dark
    Component.onCompleted: TarnwellStyles.dark = dark
    AssistantPanel {
        objectName: "Panel"
        anchors.fill: parent
        assistant: root.conversation
    }
}
)";
}

}
