#pragma once

#include "core/SecretText.h"

#include <QString>

namespace Tarnwell::Sql::Tds {

// A SQL login: its name and its password, which is never turned into a QString.
struct SqlCredential
{
    QString userName;
    Core::SecretText password;
};

}
