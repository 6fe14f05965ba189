#pragma once

#include "app/results/ColumnViewModel.h"
#include "app/results/RowViewModel.h"
#include "runner/RunResultSet.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Results {

class ResultRowListModel;

// One result set as a grid of fixed column widths, so a view draws it aligned without
// measuring: the title, the columns with their widths, and the kept rows.
class ResultSetViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title CONSTANT)
    // ColumnViewModel values: name, width.
    Q_PROPERTY(QVariantList columns READ ColumnList CONSTANT)
    // One row per kept row; its role "cells" lists CellViewModel values (text, isNull, width).
    Q_PROPERTY(QAbstractListModel *rows READ RowModel CONSTANT)
    Q_PROPERTY(int columnCount READ ColumnCount CONSTANT)
    Q_PROPERTY(int rowCount READ RowCount CONSTANT)

public:
    // The narrowest and widest column, and what one character and the padding add.
    static constexpr double MinimumWidth = 60;
    static constexpr double MaximumWidth = 280;
    static constexpr double CharacterWidth = 7.5;
    static constexpr double Padding = 16;
    // A cell beyond the named columns.
    static constexpr double ExtraCellWidth = 60;
    // What a database null shows.
    static inline const QString NullText = QStringLiteral("NULL");

    // position: the set's place among its database's result sets, from 0.
    ResultSetViewModel(RunResultSet set, int position, QObject *parent = nullptr);
    ~ResultSetViewModel() override;

    const RunResultSet &Set() const { return m_set; }
    // "Result 1: 1,234 rows", and ", the first 1.000 shown" when rows were left out
    // (that count in the user's own number format).
    const QString &Title() const { return m_title; }
    const QList<ColumnViewModel> &Columns() const { return m_columns; }
    // Made on the first call and kept; QML's row model reads the set directly instead.
    const QList<RowViewModel> &Rows() const;

    // The cell of a kept row's entry i.
    CellViewModel Cell(const RunRow &row, qsizetype i) const;
    double ColumnWidth(qsizetype i) const;

    // The width of a column showing these texts: the longest text's length in UTF-16
    // code units times 7.5, plus 16, within 60..280.
    static double Width(const QList<QString> &texts);
    static double WidthOfLength(qsizetype longest);

private:
    QVariantList ColumnList() const;
    QAbstractListModel *RowModel();
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    int RowCount() const { return static_cast<int>(m_set.Rows().size()); }

    const RunResultSet m_set;
    QString m_title;
    QList<ColumnViewModel> m_columns;
    mutable std::optional<QList<RowViewModel>> m_rows;
    ResultRowListModel *m_rowModel = nullptr;
};

// The rows of one result set for a QML list: role "cells", the row's CellViewModel
// values, made when the view asks for the row.
class ResultRowListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ Count CONSTANT)

public:
    static constexpr int CellsRole = Qt::UserRole + 1;

    explicit ResultRowListModel(ResultSetViewModel &set);

    int Count() const { return static_cast<int>(m_set.Set().Rows().size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const ResultSetViewModel &m_set;
};

}
