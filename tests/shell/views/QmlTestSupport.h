#pragma once

// For shell tests that load QML: links the Tarnwell.Desktop plugin into the test program
// (include this header in one file per program) and runs coroutines to their end.

#include <QCoroTask>
#include <QQmlExtensionPlugin>
#include <QtTest>

#include <exception>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)

namespace Tarnwell::Testing {

// A task started now whose outcome a test reads once it has finished.
template<typename T>
class Started
{
public:
    explicit Started(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        m_runner = Run(std::move(task), m_state);
    }

    bool done() const { return m_state->done; }
    // Spins the event loop until the task ends; false after the time-out.
    bool wait(int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([this] { return m_state->done; }, timeoutMs);
    }
    std::exception_ptr error() const { return m_state->error; }
    const std::optional<T> &value() const { return m_state->value; }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<T> value;
    };

    static QCoro::Task<void> Run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<void> m_runner;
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
