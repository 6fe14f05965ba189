#include "app/results/MessageViewModel.h"

namespace Tarnwell::Fanwick::Desktop::Results {

namespace {

QString textOf(const RunMessage &message)
{
    const QString line = MessageViewModel::OneLine(message.Text());
    if (message.IsError() && message.Number())
        return QLatin1Char('(') + QString::number(*message.Number()) + QLatin1String(") ") + line;
    return line;
}

QString lineTextOf(const RunMessage &message)
{
    if (!message.Line())
        return QString();
    return QLatin1String("Line ") + QString::number(*message.Line());
}

}

MessageViewModel::MessageViewModel(RunMessage message, GoToLineCallback goToLine, QObject *parent)
    : ViewModelBase(parent),
      m_message(std::move(message)),
      m_goToLine(std::move(goToLine)),
      m_text(textOf(m_message)),
      m_lineText(lineTextOf(m_message))
{
}

void MessageViewModel::GoToLine() const
{
    if (m_message.Line() && m_goToLine)
        m_goToLine(*m_message.Line());
}

QString MessageViewModel::OneLine(QStringView text)
{
    // Splitting at line feeds alone also splits at "\r\n"; the carriage return left at
    // the end of a part goes with the trimming.
    QString joined;
    joined.reserve(text.size());
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype lineFeed = text.indexOf(u'\n', from);
        if (lineFeed < 0)
            lineFeed = text.size();
        const QStringView part = text.sliced(from, lineFeed - from).trimmed();
        if (!part.isEmpty()) {
            if (!joined.isEmpty())
                joined += QLatin1Char(' ');
            joined += part;
        }
        from = lineFeed + 1;
    }
    return joined;
}

}
