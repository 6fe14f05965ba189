#pragma once

#include "runner/RunMessage.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace Tarnwell::Fanwick::Desktop::Results {

// Asks the script viewer to show a script line, counted from 1.
using GoToLineCallback = std::function<void(std::int32_t line)>;

// One message of a database's run, on one line, with a link to its script line.
class MessageViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text CONSTANT)
    Q_PROPERTY(bool isError READ IsError CONSTANT)
    Q_PROPERTY(bool hasLine READ HasLine CONSTANT)
    Q_PROPERTY(QString lineText READ LineText CONSTANT)

public:
    MessageViewModel(RunMessage message, GoToLineCallback goToLine, QObject *parent = nullptr);

    const RunMessage &Message() const { return m_message; }
    // For an error with a known number "(208) " before the one-line text; otherwise the
    // one-line text alone.
    const QString &Text() const { return m_text; }
    bool IsError() const { return m_message.IsError(); }
    // The link shows only for an error whose script line is known.
    bool HasLine() const { return m_message.IsError() && m_message.Line().has_value(); }
    // "Line 12" whenever the line is known, error or not; else empty.
    const QString &LineText() const { return m_lineText; }

    // Shows the message's line in the script when it is known; otherwise does nothing.
    void GoToLine() const;
    // The link's command; it is always enabled.
    Q_INVOKABLE void goToLineCommand() const { GoToLine(); }

    // The text's lines trimmed, empty ones dropped, joined with single blanks.
    static QString OneLine(QStringView text);

private:
    const RunMessage m_message;
    const GoToLineCallback m_goToLine;
    const QString m_text;
    const QString m_lineText;
};

}
