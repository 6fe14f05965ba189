#pragma once

#include "app/results/ResultSetViewModel.h"

#include <QAbstractListModel>
#include <QList>

#include <cstdint>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Results {

// Every result set of one database as one list for a recycling view: per set its title,
// its header row and its kept rows, so a view realises only the lines in view however
// many rows the sets hold. Roles: "kind" (Title, Header or Row), "title" (a Title's
// text), "cells" (a Header's column names or a Row's cells, as CellViewModel values),
// "first" (the line belongs to the first set).
class ResultGridModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count CONSTANT)
    // The widest set's total width, so a view can scroll sideways without measuring.
    Q_PROPERTY(double contentWidth READ ContentWidth CONSTANT)

public:
    enum Kind { Title = 0, Header = 1, Row = 2 };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        CellsRole,
        FirstRole,
    };

    // The sets belong to someone else and outlive this model.
    explicit ResultGridModel(QList<ResultSetViewModel *> sets, QObject *parent = nullptr);

    int Count() const { return static_cast<int>(m_count); }
    double ContentWidth() const { return m_contentWidth; }

    // Which set and which line of it (0 the title, 1 the header, 2 on the rows).
    struct Place {
        qsizetype Set = 0;
        qsizetype Line = 0;
    };
    Place PlaceOf(qsizetype index) const;
    // The cells of line index as the "cells" role gives them, without a list of
    // variants: for a view that draws a line in C++. None for a title or out of range.
    std::vector<CellViewModel> LineCells(qsizetype index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QVariantList HeaderCells(const ResultSetViewModel &set) const;
    QVariantList RowCells(const ResultSetViewModel &set, qsizetype row) const;

    const QList<ResultSetViewModel *> m_sets;
    // Where each set starts in the list.
    std::vector<qsizetype> m_starts;
    qsizetype m_count = 0;
    double m_contentWidth = 0;
};

}
