#include "app/results/ResultDatabaseViewModel.h"

#include "app/results/ResultGridModel.h"

#include "app/results/ViewModelListModel.h"
#include "runner/NumberText.h"
#include "runner/RunReport.h"

namespace Tarnwell::Fanwick::Desktop::Results {

namespace {

QString headerOf(QLatin1String name, std::size_t count)
{
    return name + QLatin1String(" (") + Detail::UserGrouped(static_cast<std::int64_t>(count)) + QLatin1Char(')');
}

template <typename T>
QList<QObject *> objectsOf(const QList<T *> &items)
{
    QList<QObject *> objects;
    objects.reserve(items.size());
    for (T *item : items)
        objects.append(item);
    return objects;
}

}

ResultDatabaseViewModel::ResultDatabaseViewModel(DatabaseRun run, GoToLineCallback goToLine, QObject *parent)
    : ViewModelBase(parent),
      m_run(std::move(run)),
      m_goToLine(std::move(goToLine)),
      m_server(QLatin1String("on ") + m_run.Target().Server()),
      m_outcome(RunReport::Outcome(m_run)),
      m_messagesHeader(headerOf(QLatin1String("Messages"), m_run.Messages().size())),
      m_resultsHeader(headerOf(QLatin1String("Results"), m_run.ResultSets().size())),
      m_tab(IsSucceeded() && HasResultSets() ? ResultsTab : MessagesTab)
{
}

ResultDatabaseViewModel::~ResultDatabaseViewModel() = default;

QString ResultDatabaseViewModel::StateText() const
{
    switch (m_run.State()) {
    case RunState::Succeeded:
        return QStringLiteral("succeeded");
    case RunState::Failed:
        return QStringLiteral("failed");
    case RunState::Stopped:
        return QStringLiteral("stopped");
    case RunState::NotRun:
        break;
    }
    return QStringLiteral("not run");
}

void ResultDatabaseViewModel::SetTab(int tab)
{
    SetProperty(m_tab, tab, &ResultDatabaseViewModel::tabChanged);
}

const QList<MessageViewModel *> &ResultDatabaseViewModel::Messages()
{
    if (!m_messages) {
        QList<MessageViewModel *> messages;
        messages.reserve(static_cast<qsizetype>(m_run.Messages().size()));
        for (const RunMessage &message : m_run.Messages())
            messages.append(new MessageViewModel(message, m_goToLine, this));
        m_messages = std::move(messages);
    }
    return *m_messages;
}

const QList<ResultSetViewModel *> &ResultDatabaseViewModel::ResultSets()
{
    if (!m_resultSets) {
        QList<ResultSetViewModel *> sets;
        sets.reserve(static_cast<qsizetype>(m_run.ResultSets().size()));
        int position = 0;
        for (const RunResultSet &set : m_run.ResultSets())
            sets.append(new ResultSetViewModel(set, position++, this));
        m_resultSets = std::move(sets);
    }
    return *m_resultSets;
}

QAbstractListModel *ResultDatabaseViewModel::MessageModel()
{
    if (!m_messageModel)
        m_messageModel = new ViewModelListModel(objectsOf(Messages()), this);
    return m_messageModel;
}

QAbstractListModel *ResultDatabaseViewModel::ResultSetModel()
{
    if (!m_resultSetModel)
        m_resultSetModel = new ViewModelListModel(objectsOf(ResultSets()), this);
    return m_resultSetModel;
}

ResultGridModel *ResultDatabaseViewModel::GridModel()
{
    if (!m_gridModel)
        m_gridModel = new ResultGridModel(ResultSets(), this);
    return m_gridModel;
}

}
