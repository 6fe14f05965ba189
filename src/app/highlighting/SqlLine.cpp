#include "app/highlighting/SqlLine.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <limits>

namespace Tarnwell::Fanwick::Desktop::Highlighting {

namespace {

void appendEscaped(QString &out, QStringView text)
{
    // Runs without markup characters go in whole.
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QLatin1String entity;
        switch (text[i].unicode()) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        default:
            continue;
        }
        out += text.sliced(run, i - run);
        out += entity;
        run = i + 1;
    }
    out += text.sliced(run);
}

QString cssColour(const QColor &colour)
{
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

QColor colourOf(const QVariant &value)
{
    if (!value.isValid())
        return QColor();
    if (value.canConvert<QColor>())
        return value.value<QColor>();
    return QColor(value.toString());
}

}

const QColor &SqlLineColours::Of(SqlTokenKind kind) const
{
    static const QColor none;
    switch (kind) {
    case SqlTokenKind::Keyword:
        return Keyword;
    case SqlTokenKind::String:
        return String;
    case SqlTokenKind::Comment:
        return Comment;
    case SqlTokenKind::Name:
        return Name;
    case SqlTokenKind::Number:
        return Number;
    case SqlTokenKind::Plain:
        break;
    }
    return none;
}

SqlLineColours SqlLineColours::FromMap(const QVariantMap &colours)
{
    SqlLineColours result;
    result.Keyword = colourOf(colours.value(QStringLiteral("keyword")));
    result.String = colourOf(colours.value(QStringLiteral("string")));
    result.Comment = colourOf(colours.value(QStringLiteral("comment")));
    result.Name = colourOf(colours.value(QStringLiteral("name")));
    result.Number = colourOf(colours.value(QStringLiteral("number")));
    return result;
}

SqlLine::SqlLine(const QList<std::pair<QString, SqlTokenKind>> &pieces)
{
    auto storage = std::make_shared<Storage>();
    for (const auto &[text, kind] : pieces) {
        if (text.isEmpty())
            continue;
        storage->Pieces.push_back(
            {static_cast<std::int32_t>(storage->Text.size()), static_cast<std::int32_t>(text.size()), kind});
        storage->Text += text;
    }
    m_count = static_cast<std::int32_t>(storage->Pieces.size());
    m_storage = std::move(storage);
}

const SqlLine::Span &SqlLine::SpanAt(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_count);
    return m_storage->Pieces[static_cast<std::size_t>(m_first + i)];
}

QStringView SqlLine::PieceText(qsizetype i) const
{
    const Span &span = SpanAt(i);
    return QStringView(m_storage->Text).sliced(span.Start, span.Length);
}

SqlTokenKind SqlLine::PieceKind(qsizetype i) const
{
    return SpanAt(i).Kind;
}

QList<SqlPiece> SqlLine::Pieces() const
{
    QList<SqlPiece> pieces;
    pieces.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        pieces.append(SqlPiece{PieceText(i).toString(), PieceKind(i)});
    return pieces;
}

QVariantList SqlLine::PieceList() const
{
    QVariantList pieces;
    pieces.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        pieces.append(QVariant::fromValue(SqlPiece{PieceText(i).toString(), PieceKind(i)}));
    return pieces;
}

QString SqlLine::Text() const
{
    if (m_count == 0)
        return QString();
    // The pieces of a line are consecutive in the shared text but for carriage returns
    // dropped between them, so the text is joined piece by piece.
    QString text;
    for (qsizetype i = 0; i < m_count; ++i)
        text += PieceText(i);
    return text;
}

qsizetype SqlLine::Length() const
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < m_count; ++i)
        length += SpanAt(i).Length;
    return length;
}

QString SqlLine::RichText(const SqlLineColours &colours, qsizetype limit) const
{
    QString html;
    html.reserve(64 + m_count * 40);
    // Each kind's colour is written out once per line, when the line first needs it.
    std::array<QString, 6> css;
    qsizetype left = limit < 0 ? std::numeric_limits<qsizetype>::max() : limit;
    // Blanks and tabs keep their width, as in the script.
    html += QLatin1String("<span style=\"white-space:pre\">");
    for (qsizetype i = 0; i < m_count && left > 0; ++i) {
        const SqlTokenKind kind = PieceKind(i);
        const QStringView text = PieceText(i).first(std::min(left, PieceText(i).size()));
        left -= text.size();
        const QColor &colour = colours.Of(kind);
        if (!colour.isValid()) {
            appendEscaped(html, text);
            continue;
        }
        QString &style = css[static_cast<std::size_t>(kind)];
        if (style.isEmpty())
            style = QLatin1String("<span style=\"color:") + cssColour(colour) + QLatin1String("\">");
        html += style;
        appendEscaped(html, text);
        html += QLatin1String("</span>");
    }
    if (limit >= 0 && Length() > limit)
        html += QChar(0x2026);
    html += QLatin1String("</span>");
    return html;
}

}
