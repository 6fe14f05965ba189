#pragma once

#include "app/results/ScriptLineViewModel.h"

#include <QAbstractListModel>
#include <QList>

namespace Tarnwell::Fanwick::Desktop::Results {

// The script viewer's lines for a QML ListView, which realises only the lines in view.
// Roles: "number", "line" (a SqlLine; line.richText(colours) gives what to show) and
// "isError". A new list replaces the whole content at once.
class ScriptLineListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count NOTIFY countChanged)
    // The longest line's length in characters, so a view can scroll sideways without
    // laying out every line.
    Q_PROPERTY(int longest READ Longest NOTIFY longestChanged)

public:
    enum Role {
        NumberRole = Qt::UserRole + 1,
        LineRole,
        IsErrorRole,
    };

    explicit ScriptLineListModel(QObject *parent = nullptr);

    const QList<ScriptLineViewModel> &Lines() const { return m_lines; }
    void SetLines(QList<ScriptLineViewModel> lines);
    int Count() const { return static_cast<int>(m_lines.size()); }
    int Longest() const { return m_longest; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void longestChanged();

private:
    QList<ScriptLineViewModel> m_lines;
    int m_longest = 0;
};

}
