#include "ResultGridLine.h"

#include "app/results/CellViewModel.h"
#include "app/results/ResultGridModel.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace Tarnwell::Fanwick::Desktop::Views {

using Results::CellViewModel;

namespace {

// The glyphs of a text on one line, and the line's height.
QList<QGlyphRun> Shape(const QString &text, const QFont &font, qreal *width, qreal *height)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        *width = 0;
        *height = 0;
        return {};
    }
    *width = line.naturalTextWidth();
    *height = line.height();
    return layout.glyphRuns();
}

// A cell is one line: breaks and tabs in a value show as blanks (its tooltip keeps them).
QString OneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

}

ResultGridLine::ResultGridLine(QQuickItem *parent) : QQuickPaintedItem(parent), m_font(QGuiApplication::font())
{
    // Height changes move the text: lay it out again.
    connect(this, &QQuickItem::heightChanged, this, &ResultGridLine::Forget);
    Fonts();
}

void ResultGridLine::SetGrid(Results::ResultGridModel *grid)
{
    if (grid == m_grid)
        return;
    m_grid = grid;
    Read();
    emit gridChanged();
}

void ResultGridLine::SetIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    Read();
    emit indexChanged();
}

void ResultGridLine::Read()
{
    const std::vector<CellViewModel> cells = m_grid ? m_grid->LineCells(m_index) : std::vector<CellViewModel>();
    m_cells.clear();
    m_cells.reserve(cells.size());
    qreal left = 0;
    for (const CellViewModel &cell : cells) {
        m_cells.push_back(Cell{cell.Text, cell.IsNull, left, cell.Width, {}, {}, 0, false});
        left += cell.Width;
    }
    m_lineWidth = left;
    emit cellsChanged();
    update();
}

void ResultGridLine::SetHeader(bool header)
{
    if (header == m_header)
        return;
    m_header = header;
    Forget();
    emit headerChanged();
}

void ResultGridLine::SetPixelSize(int size)
{
    if (size == m_font.pixelSize() || size <= 0)
        return;
    m_font.setPixelSize(size);
    Fonts();
    Forget();
    emit fontChanged();
}

void ResultGridLine::SetOffset(qreal offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    update();
    emit offsetChanged();
}

void ResultGridLine::SetColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void ResultGridLine::SetLineColor(const QColor &color)
{
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    update();
    emit lineColorChanged();
}

QStringList ResultGridLine::Texts() const
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(m_cells.size()));
    for (const Cell &cell : m_cells)
        texts.append(cell.Text);
    return texts;
}

QVariantList ResultGridLine::Nulls() const
{
    QVariantList nulls;
    nulls.reserve(static_cast<qsizetype>(m_cells.size()));
    for (const Cell &cell : m_cells)
        nulls.append(cell.IsNull);
    return nulls;
}

int ResultGridLine::cellAt(qreal x) const
{
    x += m_offset;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (x >= m_cells[i].Left && x < m_cells[i].Left + m_cells[i].Width)
            return static_cast<int>(i);
    }
    return -1;
}

QString ResultGridLine::textAt(int index) const
{
    const Cell *cell = At(index);
    return cell ? cell->Text : QString();
}

QRectF ResultGridLine::cellRect(int index) const
{
    const Cell *cell = At(index);
    return cell ? QRectF(cell->Left - m_offset, 0, cell->Width, height()) : QRectF();
}

QFont ResultGridLine::cellFont(int index) const
{
    const Cell *cell = At(index);
    return cell ? FontOf(*cell) : m_font;
}

qreal ResultGridLine::cellOpacity(int index) const
{
    const Cell *cell = At(index);
    return cell && cell->IsNull ? NullOpacity : 1.0;
}

QString ResultGridLine::shownText(int index) const
{
    const Cell *cell = At(index);
    if (!cell)
        return {};
    LayOut(*cell);
    return cell->Shown;
}

const ResultGridLine::Cell *ResultGridLine::At(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_cells.size() ? &m_cells[static_cast<std::size_t>(index)]
                                                                           : nullptr;
}

QFont ResultGridLine::FontOf(const Cell &cell) const
{
    if (cell.IsNull)
        return m_nullFont;
    return m_header ? m_headerFont : m_font;
}

void ResultGridLine::Fonts()
{
    m_nullFont = m_font;
    m_nullFont.setItalic(true);
    m_headerFont = m_font;
    m_headerFont.setWeight(QFont::DemiBold);
}

void ResultGridLine::LayOut(const Cell &cell) const
{
    if (cell.Laid)
        return;
    const QFont font = FontOf(cell);
    const qreal room = cell.Width - 2 * TextPadding;
    QString shown = OneLine(cell.Text);
    qreal width = 0;
    qreal lineHeight = 0;
    QList<QGlyphRun> glyphs = Shape(shown, font, &width, &lineHeight);
    // Most values fit; only one that does not is shaped again, cut.
    if (width > room) {
        shown = QFontMetricsF(font).elidedText(shown, Qt::ElideRight, room);
        glyphs = Shape(shown, font, &width, &lineHeight);
    }
    cell.Shown = std::move(shown);
    cell.Glyphs = std::move(glyphs);
    cell.Top = (height() - lineHeight) / 2;
    cell.Laid = true;
}

void ResultGridLine::Forget()
{
    for (Cell &cell : m_cells)
        cell.Laid = false;
    update();
}

void ResultGridLine::paint(QPainter *painter)
{
    const qreal h = height();
    const qreal right = m_offset + width();
    painter->translate(-m_offset, 0);
    painter->setPen(m_color);
    for (const Cell &cell : m_cells) {
        if (cell.Left + cell.Width <= m_offset)
            continue;
        if (cell.Left >= right)
            break;
        LayOut(cell);
        painter->setOpacity(cell.IsNull ? NullOpacity : 1.0);
        painter->setClipRect(QRectF(cell.Left, 0, cell.Width - 1, h));
        for (const QGlyphRun &run : cell.Glyphs)
            painter->drawGlyphRun(QPointF(cell.Left + TextPadding, cell.Top), run);
    }
    painter->setClipping(false);
    painter->setOpacity(1.0);
    // The right edge of every cell and one bottom edge under them all.
    for (const Cell &cell : m_cells) {
        if (cell.Left + cell.Width > m_offset && cell.Left < right)
            painter->fillRect(QRectF(cell.Left + cell.Width - 1, 0, 1, h - 1), m_lineColor);
    }
    painter->fillRect(QRectF(m_offset, h - 1, std::min(right, m_lineWidth) - m_offset, 1), m_lineColor);
}

}
