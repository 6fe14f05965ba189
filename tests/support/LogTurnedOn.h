#pragma once

#include "core/diagnostics/DiagnosticLog.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace Tarnwell::Testing {

// The diagnostic log turned on in a folder of its own for one test, and off again when
// this ends. A test checks isOn() before it relies on the log.
class LogTurnedOn
{
public:
    LogTurnedOn()
    {
        if (m_folder.isValid())
            m_path = Core::Diagnostics::DiagnosticLog::TurnOn(m_folder.path());
    }
    ~LogTurnedOn() { Core::Diagnostics::DiagnosticLog::TurnOff(); }
    LogTurnedOn(const LogTurnedOn &) = delete;
    LogTurnedOn &operator=(const LogTurnedOn &) = delete;

    bool isOn() const { return m_path.has_value(); }
    QString path() const { return m_path.value_or(QString()); }

    // The log's bytes; empty when there is no log file.
    QByteArray text() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The log's entries of an area, each with its continuation lines joined by "\n".
    QStringList entries(const QString &area) const
    {
        static const QRegularExpression entryStart(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \[([^\]]*)\] (.*)$)"));
        QStringList found;
        bool inArea = false;
        const QStringList lines = QString::fromUtf8(text()).split(QStringLiteral("\r\n"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = entryStart.match(line);
            if (match.hasMatch()) {
                inArea = match.captured(1) == area;
                if (inArea)
                    found << match.captured(2);
            } else if (inArea && !line.isEmpty()) {
                found.last() += u'\n' + line;
            }
        }
        return found;
    }

private:
    QTemporaryDir m_folder;
    std::optional<QString> m_path;
};

}
