#include "runner/FanwickProjectCase.h"

#include <QChar>

namespace Tarnwell::Fanwick::Detail {

QString UpperCaseKey(QStringView text)
{
    // Names are mostly ASCII, whose upper case needs no table: that part is written in place.
    QString upper(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(upper.data());
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x80)
            break;
        out[i] = unit >= u'a' && unit <= u'z' ? char16_t(unit - (u'a' - u'A')) : unit;
    }
    if (i == text.size())
        return upper;
    upper.truncate(i);
    for (; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const char32_t mapped = QChar::toUpper(point);
        if (QChar::requiresSurrogates(mapped)) {
            upper += QChar(QChar::highSurrogate(mapped));
            upper += QChar(QChar::lowSurrogate(mapped));
        } else {
            upper += QChar(char16_t(mapped));
        }
    }
    return upper;
}

bool EqualsIgnoringCase(QStringView a, QStringView b)
{
    return UpperCaseKey(a) == UpperCaseKey(b);
}

bool EndsWithIgnoringCase(QStringView text, QStringView suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.right(suffix.size()), suffix);
}

}
