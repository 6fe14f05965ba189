#include "runner/NumberText.h"

#include <QLocale>

namespace Tarnwell::Fanwick::Detail {

namespace {

QString grouped(QLocale locale, std::int64_t number)
{
    // Some locales (the C locale among them) leave grouping out by default.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(number));
}

}

QString InvariantGrouped(std::int64_t number)
{
    return grouped(QLocale::c(), number);
}

QString UserGrouped(std::int64_t number)
{
    return grouped(QLocale(), number);
}

}
