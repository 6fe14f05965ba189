#pragma once

#include "core/Errors.h"

#include <QString>

namespace Tarnwell::Fanwick {

// A run cannot start (no databases, an empty script); the message is the user's sentence.
class FanwickException : public Core::Exception
{
public:
    explicit FanwickException(QString message)
        : Core::Exception(std::move(message))
    {
    }

    QString typeName() const override { return QStringLiteral("Tarnwell::Fanwick::FanwickException"); }
};

}
