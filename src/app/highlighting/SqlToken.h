#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace Tarnwell::Fanwick::Desktop::Highlighting {

// What a stretch of script text is, for colouring only.
enum class SqlTokenKind : std::uint8_t {
    Plain = 0,
    Keyword = 1,
    String = 2,
    Comment = 3,
    Name = 4,
    Number = 5,
};

// The style class a view gives a run of this kind: the kind's name in lower case, and the
// empty text for Plain, which keeps the view's own colour.
QString StyleClass(SqlTokenKind kind);

// One classified stretch of a script; positions and lengths count UTF-16 code units.
struct SqlToken
{
    SqlTokenKind Kind = SqlTokenKind::Plain;
    std::int32_t Start = 0;
    std::int32_t Length = 0;

    friend bool operator==(const SqlToken &, const SqlToken &) = default;
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Highlighting::SqlTokenKind)
