#pragma once

#include <QString>
#include <QStringView>

namespace Tarnwell::Fanwick::Detail {

// Letter case is ignored the ordinal way: each character is replaced by its simple
// upper-case form and the results are compared code unit by code unit. Project keys,
// server and database names and file suffixes all use this one rule.
QString UpperCaseKey(QStringView text);

bool EqualsIgnoringCase(QStringView a, QStringView b);
bool EndsWithIgnoringCase(QStringView text, QStringView suffix);

}
