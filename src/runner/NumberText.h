#pragma once

#include <QString>

#include <cstdint>

namespace Tarnwell::Fanwick::Detail {

// The number with a comma between thousands, whatever the user's locale: "1,234".
QString InvariantGrouped(std::int64_t number);

// The number in the user's own number format (the default QLocale), always with digit
// grouping: "1,234" in en_US, "1.234" in de_DE.
QString UserGrouped(std::int64_t number);

}
