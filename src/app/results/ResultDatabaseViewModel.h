#pragma once

#include "app/results/MessageViewModel.h"
#include "app/results/ResultGridModel.h"
#include "app/results/ResultSetViewModel.h"
#include "runner/DatabaseRun.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::Results {

class ViewModelListModel;

// One database's outcome in the run pane: its name, state and outcome line, its messages
// and result sets, and which of its two tabs shows. Everything but the tab is fixed when
// it is made; the messages and result sets are made when first asked for, since a run on
// many databases shows the detail of only a few.
class ResultDatabaseViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString name READ Name CONSTANT)
    Q_PROPERTY(QString server READ Server CONSTANT)
    Q_PROPERTY(QString stateText READ StateText CONSTANT)
    Q_PROPERTY(bool isSucceeded READ IsSucceeded CONSTANT)
    Q_PROPERTY(bool isFailed READ IsFailed CONSTANT)
    Q_PROPERTY(bool isStopped READ IsStopped CONSTANT)
    Q_PROPERTY(QString outcome READ Outcome CONSTANT)
    Q_PROPERTY(QString tip READ Tip CONSTANT)
    // Role "item": a MessageViewModel.
    Q_PROPERTY(QAbstractListModel *messages READ MessageModel CONSTANT)
    // Role "item": a ResultSetViewModel.
    Q_PROPERTY(QAbstractListModel *resultSets READ ResultSetModel CONSTANT)
    // Every result set's title, header and rows as one list for a recycling view.
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Results::ResultGridModel *grid READ GridModel CONSTANT)
    Q_PROPERTY(bool hasMessages READ HasMessages CONSTANT)
    Q_PROPERTY(bool hasResultSets READ HasResultSets CONSTANT)
    Q_PROPERTY(QString messagesHeader READ MessagesHeader CONSTANT)
    Q_PROPERTY(QString resultsHeader READ ResultsHeader CONSTANT)
    Q_PROPERTY(int tab READ Tab WRITE SetTab NOTIFY tabChanged)

public:
    // The tabs, in the order the view shows them.
    static constexpr int MessagesTab = 0;
    static constexpr int ResultsTab = 1;

    ResultDatabaseViewModel(DatabaseRun run, GoToLineCallback goToLine, QObject *parent = nullptr);
    ~ResultDatabaseViewModel() override;

    const DatabaseRun &Run() const { return m_run; }
    const QString &Name() const { return m_run.Target().Database(); }
    // "on " and the server.
    const QString &Server() const { return m_server; }
    // "succeeded", "failed", "stopped" or "not run".
    QString StateText() const;
    bool IsSucceeded() const { return m_run.State() == RunState::Succeeded; }
    bool IsFailed() const { return m_run.State() == RunState::Failed; }
    bool IsStopped() const { return m_run.State() == RunState::Stopped; }
    const QString &Outcome() const { return m_outcome; }
    // The failure when there is one, else the outcome line.
    const QString &Tip() const { return m_run.Error() ? *m_run.Error() : m_outcome; }

    // One per message of the run, in order; made on the first call, children of this.
    const QList<MessageViewModel *> &Messages();
    // One per result set of the run, in order; made on the first call, children of this.
    const QList<ResultSetViewModel *> &ResultSets();
    bool HasMessages() const { return !m_run.Messages().empty(); }
    bool HasResultSets() const { return !m_run.ResultSets().empty(); }
    // "Messages (1,234)" and "Results (3)", the counts in the user's own number format.
    const QString &MessagesHeader() const { return m_messagesHeader; }
    const QString &ResultsHeader() const { return m_resultsHeader; }

    // 0 the messages, 1 the result sets. A database that succeeded with result sets opens
    // on them; every other one on its messages.
    int Tab() const { return m_tab; }
    void SetTab(int tab);

signals:
    void tabChanged();

private:
    QAbstractListModel *MessageModel();
    QAbstractListModel *ResultSetModel();
public:
    // Made on first use, a child of this.
    ResultGridModel *GridModel();

private:

    const DatabaseRun m_run;
    const GoToLineCallback m_goToLine;
    const QString m_server;
    const QString m_outcome;
    const QString m_messagesHeader;
    const QString m_resultsHeader;
    int m_tab;
    std::optional<QList<MessageViewModel *>> m_messages;
    std::optional<QList<ResultSetViewModel *>> m_resultSets;
    ViewModelListModel *m_messageModel = nullptr;
    ViewModelListModel *m_resultSetModel = nullptr;
    ResultGridModel *m_gridModel = nullptr;
};

}
