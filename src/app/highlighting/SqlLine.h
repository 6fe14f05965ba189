#pragma once

#include "app/highlighting/SqlToken.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Highlighting {

// One piece of a highlighted line, as QML reads it: its text, its kind as a number and
// its style class ("keyword", "string", "comment", "name", "number"; empty when plain).
struct SqlPiece
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER Text CONSTANT)
    Q_PROPERTY(int kind READ KindNumber CONSTANT)
    Q_PROPERTY(QString styleClass READ StyleClassName CONSTANT)

public:
    QString Text;
    SqlTokenKind Kind = SqlTokenKind::Plain;

    int KindNumber() const { return static_cast<int>(Kind); }
    QString StyleClassName() const { return StyleClass(Kind); }

    friend bool operator==(const SqlPiece &, const SqlPiece &) = default;
};

// The colours of the highlighted kinds. An invalid colour leaves its kind in the text's
// own colour, as plain text is.
struct SqlLineColours
{
    QColor Keyword;
    QColor String;
    QColor Comment;
    QColor Name;
    QColor Number;

    const QColor &Of(SqlTokenKind kind) const;
    // From a map keyed by style class ("keyword", ...), with colours or colour texts.
    static SqlLineColours FromMap(const QVariantMap &colours);
};

// One text line of a script cut into classified pieces, in reading order. A line never
// holds its line feed or the carriage returns before it. The lines of one script share
// the script's text and one table of pieces, so cutting a large script into lines costs
// two allocations rather than several per line.
class SqlLine
{
    Q_GADGET
    Q_PROPERTY(QString text READ Text CONSTANT)
    Q_PROPERTY(int pieceCount READ PieceCountInt CONSTANT)
    Q_PROPERTY(QVariantList pieces READ PieceList CONSTANT)

public:
    // A piece as a stretch of the shared script text.
    struct Span
    {
        std::int32_t Start = 0;
        std::int32_t Length = 0;
        SqlTokenKind Kind = SqlTokenKind::Plain;
    };

    // What the lines of one script share.
    struct Storage
    {
        QString Text;
        std::vector<Span> Pieces;
    };

    // A line without pieces.
    SqlLine() = default;
    // A line of the given pieces, in order; empty texts are left out.
    explicit SqlLine(const QList<std::pair<QString, SqlTokenKind>> &pieces);
    // Pieces [first, first + count) of a shared table; `index` tells apart lines that
    // share it (the line's position in its script).
    SqlLine(std::shared_ptr<const Storage> storage, std::int32_t first, std::int32_t count, std::int32_t index)
        : m_storage(std::move(storage)), m_first(first), m_count(count), m_index(index)
    {
    }

    qsizetype PieceCount() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    // The text of piece i, a view into the shared text: valid while this line lives.
    QStringView PieceText(qsizetype i) const;
    SqlTokenKind PieceKind(qsizetype i) const;
    // The pieces as copies, for callers that keep them.
    QList<SqlPiece> Pieces() const;

    // The line's text without highlighting.
    QString Text() const;

    // The line as rich text for a QML Text or TextEdit: every piece's text escaped, white
    // space kept, and each highlighted kind in its colour. A line longer than `limit`
    // characters is cut there and ends in an ellipsis; a negative limit keeps it whole.
    QString RichText(const SqlLineColours &colours, qsizetype limit = -1) const;
    // The same with the colours keyed by style class, as QML passes them:
    // line.richText({ keyword: "#0000ff", string: ... }), cut at ShownLength, since laying
    // out a line of a megabyte would hold the window up for seconds.
    Q_INVOKABLE QString richText(const QVariantMap &colours) const
    {
        return RichText(SqlLineColours::FromMap(colours), ShownLength);
    }

    // The most characters of one line a view shows.
    static constexpr qsizetype ShownLength = 10000;
    // The line's length in characters.
    qsizetype Length() const;

    // Lines compare by their shared pieces, not by their texts.
    friend bool operator==(const SqlLine &a, const SqlLine &b) noexcept
    {
        return a.m_storage == b.m_storage && a.m_index == b.m_index && a.m_first == b.m_first
            && a.m_count == b.m_count;
    }

private:
    int PieceCountInt() const noexcept { return static_cast<int>(m_count); }
    QVariantList PieceList() const;
    const Span &SpanAt(qsizetype i) const;

    std::shared_ptr<const Storage> m_storage;
    std::int32_t m_first = 0;
    std::int32_t m_count = 0;
    std::int32_t m_index = 0;
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Highlighting::SqlPiece)
Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Highlighting::SqlLine)
