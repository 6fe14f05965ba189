#pragma once

#include "app/results/ResultGridModel.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Tarnwell::Fanwick::Desktop::Views {

// One line of a result grid, the header or a row, drawn as one item: each cell's text,
// cut with an ellipsis to its column's width, and the grid lines on the cells' right and
// bottom edges. A line of twenty cells as twenty text items costs the scene graph dozens
// of nodes and a fresh text layout each time a recycled line shows another row; here a
// line is one texture, and a cell's text is shaped once, when it first comes into view.
//
// The item spans only the part of the line in view: `offset` is where that part starts
// along the line, so a wide set draws the cells in view and not the ones beside it.
//
// Texts are always drawn as plain text. A database null draws in the null style: italic,
// at 0.6 opacity.
class ResultGridLine : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The line shows line `index` of `grid`: its cells are read from the model in C++,
    // not passed through QML as a list of values.
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::Results::ResultGridModel *grid READ Grid WRITE SetGrid NOTIFY gridChanged)
    Q_PROPERTY(int index READ Index WRITE SetIndex NOTIFY indexChanged)
    // A header line draws its names semi-bold.
    Q_PROPERTY(bool header READ Header WRITE SetHeader NOTIFY headerChanged)
    Q_PROPERTY(int pixelSize READ PixelSize WRITE SetPixelSize NOTIFY fontChanged)
    Q_PROPERTY(qreal offset READ Offset WRITE SetOffset NOTIFY offsetChanged)
    // The whole line's width.
    Q_PROPERTY(qreal lineWidth READ LineWidth NOTIFY cellsChanged)
    Q_PROPERTY(QColor color READ Color WRITE SetColor NOTIFY colorChanged)
    Q_PROPERTY(QColor lineColor READ LineColor WRITE SetLineColor NOTIFY lineColorChanged)
    // What the line shows, for a tooltip and for tests: each cell's whole text and
    // whether it is a null.
    Q_PROPERTY(QStringList texts READ Texts NOTIFY cellsChanged)
    Q_PROPERTY(QVariantList nulls READ Nulls NOTIFY cellsChanged)
    // How cell texts are drawn: never as markup.
    Q_PROPERTY(int textFormat READ TextFormat CONSTANT)

public:
    // Space between a cell's edges and its text.
    static constexpr qreal TextPadding = 6;
    static constexpr qreal NullOpacity = 0.6;

    explicit ResultGridLine(QQuickItem *parent = nullptr);

    Results::ResultGridModel *Grid() const { return m_grid; }
    void SetGrid(Results::ResultGridModel *grid);
    int Index() const { return m_index; }
    void SetIndex(int index);
    bool Header() const { return m_header; }
    void SetHeader(bool header);
    int PixelSize() const { return m_font.pixelSize(); }
    void SetPixelSize(int size);
    qreal Offset() const { return m_offset; }
    void SetOffset(qreal offset);
    qreal LineWidth() const { return m_lineWidth; }
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QColor LineColor() const { return m_lineColor; }
    void SetLineColor(const QColor &color);
    QStringList Texts() const;
    QVariantList Nulls() const;
    static int TextFormat() { return Qt::PlainText; }

    // The cell under x (in the item's coordinates), or -1 past the last cell.
    Q_INVOKABLE int cellAt(qreal x) const;
    // A cell's whole text, or nothing past the last cell.
    Q_INVOKABLE QString textAt(int index) const;
    // The cell's box in the item's coordinates.
    Q_INVOKABLE QRectF cellRect(int index) const;
    // The font and opacity a cell's text is drawn with.
    Q_INVOKABLE QFont cellFont(int index) const;
    Q_INVOKABLE qreal cellOpacity(int index) const;
    // The text a cell draws after cutting it to its width.
    Q_INVOKABLE QString shownText(int index) const;

    void paint(QPainter *painter) override;

signals:
    void gridChanged();
    void indexChanged();
    void cellsChanged();
    void headerChanged();
    void fontChanged();
    void offsetChanged();
    void colorChanged();
    void lineColorChanged();

private:
    struct Cell {
        QString Text;
        bool IsNull = false;
        qreal Left = 0;
        qreal Width = 0;
        // Cut to the width and shaped on first use, then kept until the cells or the
        // font change.
        mutable QString Shown;
        mutable QList<QGlyphRun> Glyphs;
        mutable qreal Top = 0;
        mutable bool Laid = false;
    };

    void Read();
    const Cell *At(int index) const;
    QFont FontOf(const Cell &cell) const;
    void LayOut(const Cell &cell) const;
    void Forget();
    void Fonts();

    QPointer<Results::ResultGridModel> m_grid;
    int m_index = -1;
    std::vector<Cell> m_cells;
    bool m_header = false;
    QFont m_font;
    QFont m_nullFont;
    QFont m_headerFont;
    QColor m_color = Qt::black;
    QColor m_lineColor = Qt::gray;
    qreal m_offset = 0;
    qreal m_lineWidth = 0;
};

}
