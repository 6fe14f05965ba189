#include "app/highlighting/SqlToken.h"

namespace Tarnwell::Fanwick::Desktop::Highlighting {

QString StyleClass(SqlTokenKind kind)
{
    switch (kind) {
    case SqlTokenKind::Keyword:
        return QStringLiteral("keyword");
    case SqlTokenKind::String:
        return QStringLiteral("string");
    case SqlTokenKind::Comment:
        return QStringLiteral("comment");
    case SqlTokenKind::Name:
        return QStringLiteral("name");
    case SqlTokenKind::Number:
        return QStringLiteral("number");
    case SqlTokenKind::Plain:
        break;
    }
    return QString();
}

}
